import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes

// The dark menu of the main menu and the text fields, with shortcut texts as the
// platform writes them. An action may carry `property bool offered`: while it is false
// the menu shows no entry for it; and `property string plainKey`, a key shown as its
// shortcut that its window hands it (see shortcutOf).
Menu {
    id: menu

    readonly property QarnTheme theme: QarnTheme {}
    property string backgroundColor: theme.lighter_bg_color_popup

    // The shortcut as the menu shows it: "Ctrl+Shift+Z", "Space", "Right Arrow".
    // Linux writes shortcuts as Windows does.
    function formatShortCutAsNativeString(shortcut) {
        if (shortcut === undefined || shortcut === null)
            return ""
        let text = String(shortcut)
        if (text === "")
            return ""
        const platform = Qt.platform.os.toLowerCase()
        const replaceAll = (s, from, to) => s.split(from).join(to)
        if (platform === "osx" || platform === "macos") {
            text = text.toUpperCase()
            text = replaceAll(text, "CMD", "⌘")
            text = replaceAll(text, "CTRL", "^")
            text = replaceAll(text, "SHIFT", "⇧")
            text = replaceAll(text, "BACKSPACE", "⌫")
            text = replaceAll(text, "ALT", "⌥")
            text = replaceAll(text, "+", "")
            text = replaceAll(text, " ", "Space")
            text = replaceAll(text, "RIGHT", "▶")
            return text
        }
        if (platform === "windows" || platform === "linux") {
            text = text.toUpperCase()
            text = replaceAll(text, "CMD", "INVALID")
            text = replaceAll(text, "CTRL", "Ctrl")
            text = replaceAll(text, "SHIFT", "Shift")
            text = replaceAll(text, "ALT", "Alt")
            text = replaceAll(text, "BACKSPACE", "Backspace")
            text = replaceAll(text, " ", "Space")
            text = replaceAll(text, "RIGHT", "Right Arrow")
            return text
        }
        console.log("Unknown Platform for Shortcut Translation", shortcut)
        return shortcut
    }

    // The key an entry's action answers: its shortcut, or the key its window hands it
    // when no control takes that key (`plainKey`, a property an action may carry).
    function shortcutOf(action) {
        if (!action)
            return ""
        if (action.shortcut)
            return action.shortcut
        return action.plainKey !== undefined ? action.plainKey : ""
    }

    // As wide as its widest entry, so that no entry's text or shortcut is cut off.
    width: {
        let widest = 200
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (entry && entry.visible)
                widest = Math.max(widest, Math.ceil(entry.implicitWidth))
        }
        return widest + menu.leftPadding + menu.rightPadding
    }

    background: Rectangle {
        implicitWidth: 200
        color: menu.backgroundColor
        border.color: menu.theme.light_border_color
    }

    delegate: MenuItem {
        id: item
        // An action whose `offered` is false is not in the menu: no row, no room.
        visible: !(item.action && item.action.offered === false)
        height: visible ? implicitHeight : 0
        implicitHeight: 40
        // Room for the submenu arrow, which is drawn over the right end of the entry.
        rightPadding: item.subMenu ? 40 : padding

        contentItem: RowLayout {
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: item.text
                font.pixelSize: menu.theme.default_font.pixelSize
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                color: item.enabled ? menu.theme.light_text_color : Qt.darker(menu.theme.light_text_color, 2.5)
            }
            Text {
                objectName: "shortcutText"
                visible: !item.subMenu
                text: menu.formatShortCutAsNativeString(menu.shortcutOf(item.action))
                font.pixelSize: menu.theme.default_font.pixelSize
                verticalAlignment: Text.AlignVCenter
                color: Qt.darker(menu.theme.light_text_color, 2.5)
            }
            Item {}
        }

        arrow: Shape {
            x: item.width - width
            width: 40
            height: 40
            visible: item.subMenu
            ShapePath {
                strokeWidth: -1
                // Qt Quick's GL path fills nothing with the odd-even rule for this triangle.
                fillRule: ShapePath.WindingFill
                fillColor: item.highlighted ? "#ffffff" : "#AAAAAA"
                startX: 15; startY: 15
                PathLine { x: 25; y: 20 }
                PathLine { x: 15; y: 25 }
                PathLine { x: 15; y: 15 }
            }
        }

        background: Rectangle {
            implicitHeight: 40
            implicitWidth: 200
            color: item.highlighted ? menu.theme.default_selected_color : menu.backgroundColor
        }
    }
}
