import QtQuick
import QtQuick.Controls
import QtQuick.Shapes

// A small context menu as wide as its widest item.
Menu {
    id: menu

    readonly property QarnTheme theme: QarnTheme {}

    width: {
        let widest = 0
        let padding = 0
        for (let i = 0; i < menu.count; ++i) {
            const entry = menu.itemAt(i)
            if (!entry)
                continue
            if (entry.contentItem)
                widest = Math.max(widest, entry.contentItem.implicitWidth)
            padding = Math.max(padding, entry.padding)
        }
        return widest + 2 * padding + 20
    }

    background: Rectangle {
        color: menu.theme.lighter_bg_color_popup
    }

    delegate: MenuItem {
        id: item
        implicitHeight: 40

        contentItem: Text {
            text: item.text
            font: item.font
            color: menu.theme.default_text_color
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            leftPadding: item.checkable && item.indicator ? item.indicator.width : 0
            rightPadding: item.subMenu && item.arrow ? item.arrow.width : 0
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
            color: item.highlighted ? Qt.lighter(menu.theme.lighter_bg_color_popup, 1.25) : "transparent"
            opacity: item.enabled ? 1.0 : 0.3
        }
    }
}
