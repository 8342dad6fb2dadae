import QtQuick
import QtQuick.Controls
import QtQuick.Shapes

// The themed drop-down list with keyboard selection in its popup. The popup stays inside
// the window, and is lifted over the box when it would run past the window's bottom edge.
Item {
    id: root

    QarnTheme { id: theme }

    property alias currentValue: combo.currentValue
    property alias currentIndex: combo.currentIndex
    property alias count: combo.count
    property alias textRole: combo.textRole
    property alias valueRole: combo.valueRole
    property alias model: combo.model
    property alias displayText: combo.displayText
    property alias delegate: combo.delegate
    property alias choices: combo.popup
    property alias comboControl: combo
    property alias mainLabel: label
    property var font: theme.default_font
    property int minimumPopupWidth: -1
    property int offsetSize: 2
    property bool isCompleted: false
    property color default_bg_color: "#1b1b1b"
    property color default_popup_bg_color: Qt.lighter("#1b1b1b", 1.8)

    // The box Tab goes to from this one (and Shift+Tab back), where it is not the next in
    // the focus chain; none: the chain's next.
    property Item tabTarget: null

    signal activated(int index)
    signal enterPressed()

    function valueAt(index) { return combo.valueAt(index) }
    function indexOfValue(value) { return combo.indexOfValue(value) }

    // The text a row shows, from whatever the model holds for it. `rowModel` is the
    // delegate's `model` object: it carries `modelData` for arrays and string lists, and
    // one property per role for item models with named roles, where `modelData` is not
    // to be relied on.
    function rowText(rowModel, index) {
        const data = rowModel ? rowModel.modelData : undefined
        if (combo.textRole) {
            if (data !== null && typeof data === "object")
                return data[combo.textRole]
            if (typeof data === "string")
                return data
            if (rowModel && rowModel[combo.textRole] !== undefined)
                return rowModel[combo.textRole]
            return "Undefined"
        }
        if (data !== undefined)
            return data
        return combo.textAt(index)
    }
    function rowLabel(rowModel, index) {
        const text = rowText(rowModel, index)
        return text === undefined || text === null ? "" : String(text)
    }

    // Lifts the popup over the box by what would run past the window's bottom edge,
    // with room to spare; otherwise it hangs just below the box.
    function applyWindowFloor() {
        const win = combo.Window.window
        if (!win)
            return
        const corner = combo.mapToItem(null, 0, 0)
        if (corner.x < 0 || corner.x > win.width || corner.y < 0 || corner.y > win.height)
            return
        const overlap = corner.y + popup.height - win.height
        popup.y = overlap > 0 ? combo.height - 1 - overlap - 35 : combo.height - 1
    }

    implicitWidth: combo.implicitWidth
    implicitHeight: combo.implicitHeight

    Component.onCompleted: isCompleted = true

    // The drop shadow, pre-drawn (images/make_shadows.py) and stretched to the box: a
    // blur effect per box cost most of a screen's build time.
    BorderImage {
        x: combo.x - 8 + Math.round(root.offsetSize / 2)
        y: combo.y - 8 + Math.round(root.offsetSize)
        z: -1
        width: combo.width + 16
        height: combo.height + 16
        border { left: 16; top: 16; right: 16; bottom: 16 }
        source: "qrc:/images/box_shadow.png"
    }

    ComboBox {
        id: combo

        property bool arrowSelection: false
        // Where the pointer was last seen over the open list (scene coordinates), and
        // whether it was seen since the list opened. The row under the pointer becomes
        // the current one only when the pointer moves: a pointer resting where the list
        // opened, or rows scrolled under it, never take the keys' choice away.
        property point pointerAt: Qt.point(0, 0)
        property bool pointerSeen: false
        function pointerOver(scenePoint, index) {
            if (!pointerSeen) {
                pointerSeen = true
                pointerAt = scenePoint
                return
            }
            if (scenePoint.x === pointerAt.x && scenePoint.y === pointerAt.y)
                return
            pointerAt = scenePoint
            arrowSelection = false
            popupList.currentIndex = index
        }

        anchors.fill: parent
        implicitHeight: 30
        font: root.font
        leftPadding: 8
        rightPadding: indicatorShape.width + 7
        topPadding: 0
        bottomPadding: 0

        onActivated: (index) => root.activated(index)
        KeyNavigation.tab: root.tabTarget ? root.tabTarget.comboControl : null

        // The keys the box answers are its own while it has the focus, not the window's
        // shortcuts (Space plays in the main window); Return and Enter only while the
        // list is open, so that in a tool window they press OK from a closed box. Space
        // is the box's without a modifier only: Shift+Space is the main window's Stop.
        function plainSpace(event) {
            return event.key === Qt.Key_Space && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
        }
        Keys.onShortcutOverride: (event) => {
            const key = event.key
            event.accepted = plainSpace(event) || key === Qt.Key_Up || key === Qt.Key_Down
                             || (popup.visible && (key === Qt.Key_Return || key === Qt.Key_Enter))
        }
        Keys.onPressed: (event) => {
            const open = popup.visible
            const list = popupList
            if (plainSpace(event)) {
                if (open) {
                    if (list.currentIndex >= 0 && list.currentIndex !== combo.currentIndex)
                        combo.currentIndex = list.currentIndex
                    popup.close()
                } else {
                    popup.open()
                }
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                if (open) {
                    if (list.currentIndex >= 0 && list.currentIndex !== combo.currentIndex)
                        combo.currentIndex = list.currentIndex
                    root.activated(combo.currentIndex)
                    popup.close()
                    combo.returnTaken = true
                    event.accepted = true
                } else {
                    root.enterPressed()
                    event.accepted = false
                }
            } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                const step = event.key === Qt.Key_Up ? -1 : 1
                if (open && list.count > 0) {
                    list.currentIndex = Math.max(0, Math.min(list.count - 1, list.currentIndex + step))
                    list.positionViewAtIndex(list.currentIndex, ListView.Contain)
                    combo.arrowSelection = true
                } else if (!open && combo.count > 0) {
                    // A closed box steps to the entry above or below, as a choice from
                    // the list does (the first when none is chosen).
                    const next = combo.currentIndex < 0 ? 0
                               : Math.max(0, Math.min(combo.count - 1, combo.currentIndex + step))
                    if (next !== combo.currentIndex) {
                        combo.currentIndex = next
                        root.activated(next)
                    }
                }
                event.accepted = true
            } else if (open && event.key !== Qt.Key_Escape && event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab) {
                // An open list keeps every other key, as an open menu does: none reaches
                // the window behind it (the transport's keys). Shift+Space alone, which
                // means nothing to a list, never gets here: the application's key filter
                // (qarn::qt::InstallControlKeys) closes the list without choosing and
                // hands the key on to Stop.
                event.accepted = true
            }
        }

        // The combo box would act again on the releases (it opens and closes on Space
        // release); the presses above decide everything.
        property bool returnTaken: false
        Keys.onReleased: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = returnTaken
                returnTaken = false
            }
        }

        contentItem: Text {
            id: label
            text: combo.displayText
            font: combo.font
            color: !combo.enabled ? "gray" : (combo.pressed ? "silver" : "white")
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        indicator: Shape {
            id: indicatorShape
            x: combo.width - width - 8
            y: (combo.height - height) / 2
            width: 12
            height: 8
            ShapePath {
                strokeWidth: -1
                // Qt Quick's GL path fills nothing with the odd-even rule for this triangle.
                fillRule: ShapePath.WindingFill
                fillColor: !combo.enabled ? "gray" : (combo.pressed ? "silver" : "white")
                startX: 0; startY: 0
                PathLine { x: 12; y: 0 }
                PathLine { x: 6; y: 8 }
                PathLine { x: 0; y: 0 }
            }
        }

        background: Rectangle {
            implicitWidth: 120
            implicitHeight: 40
            color: !combo.enabled ? Qt.lighter("#525252", 0.5)
                                  : combo.pressed ? Qt.lighter(root.default_bg_color, 0.8)
                                  : combo.hovered ? Qt.lighter(root.default_bg_color, 1.3)
                                  : root.default_bg_color
            BasicBevel {}
        }

        delegate: ItemDelegate {
            id: row
            // Required, so that compiled bindings see them whatever the model is.
            required property var model
            required property int index
            width: ListView.view ? ListView.view.width : combo.width
            height: 40
            // The box's own hover tracking would make the row under a resting pointer
            // the highlighted one; a moving pointer chooses through pointerOver instead.
            hoverEnabled: false
            HoverHandler {
                id: rowHover
                onPointChanged: if (hovered) combo.pointerOver(point.scenePosition, row.index)
                onHoveredChanged: if (hovered) combo.pointerOver(point.scenePosition, row.index)
            }

            contentItem: Text {
                id: rowLabel
                x: 5
                width: row.width - 10
                text: root.rowLabel(row.model, row.index)
                font: combo.font
                color: "white"
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            leftPadding: 5
            rightPadding: 5
            background: Rectangle {
                color: row.ListView.isCurrentItem ? Qt.lighter(root.default_popup_bg_color, 1.3)
                                                  : root.default_popup_bg_color
            }
            QarnToolTip {
                text: rowLabel.text
                delay: 1000
                timeout: 5000
                visible: rowHover.hovered && rowLabel.truncated
            }
        }

        popup: Popup {
            id: popup
            y: combo.height - 1
            width: Math.max(combo.width, root.minimumPopupWidth)
            // Never taller than the window it opens in (less room for the lift over the
            // box), so a long list scrolls inside the window instead of running off it.
            height: Math.min(popupList.contentHeight + topPadding + bottomPadding,
                             Qt.application.screens.length > 0 ? Qt.application.screens[0].height / 2 : 400,
                             combo.Window.window ? combo.Window.window.height - 12 : 400)
            padding: 1

            onAboutToShow: combo.pointerSeen = false
            onOpened: {
                popupList.currentIndex = combo.highlightedIndex >= 0 ? combo.highlightedIndex : combo.currentIndex
                Qt.callLater(root.applyWindowFloor)
            }
            Component.onCompleted: root.applyWindowFloor()

            contentItem: ListView {
                id: popupList
                clip: true
                implicitHeight: contentHeight
                model: combo.popup.visible ? combo.delegateModel : null
                currentIndex: combo.highlightedIndex
                boundsBehavior: Flickable.StopAtBounds

                Connections {
                    target: combo
                    function onHighlightedIndexChanged() {
                        if (combo.highlightedIndex >= 0)
                            popupList.currentIndex = combo.highlightedIndex
                    }
                }

                Rectangle {
                    id: scrollHandle
                    objectName: "popupScrollBar"
                    x: popupList.width - width
                    width: 10
                    height: popupList.visibleArea.heightRatio * popupList.height
                    color: "#69696a"
                    visible: popupList.visibleArea.heightRatio < 1
                    Binding on y {
                        when: !handleDrag.drag.active
                        value: popupList.visibleArea.yPosition * popupList.height
                        restoreMode: Binding.RestoreNone
                    }
                    MouseArea {
                        id: handleDrag
                        anchors.fill: parent
                        drag.target: scrollHandle
                        drag.axis: Drag.YAxis
                        drag.minimumY: 0
                        drag.maximumY: popupList.height - scrollHandle.height
                        onPositionChanged: {
                            if (drag.active && popupList.height > scrollHandle.height)
                                popupList.contentY = scrollHandle.y / (popupList.height - scrollHandle.height)
                                                     * (popupList.contentHeight - popupList.height)
                        }
                    }
                }
            }

            background: Rectangle {
                color: root.default_bg_color
                BasicBevel {}
            }
        }

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 2
            border.color: theme.default_selected_color_intense
            opacity: 0.7
            visible: combo.activeFocus
        }
    }
}
