import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// The effect manager: the installed effects by name on the left, the show's effect
// instances on the right with a preview button each (the chosen one's is a Tab stop), and
// Create, Edit, Delete and Close below. While a preview started here plays, Create, Edit and Delete wait.
Window {
    id: manager

    property var availableSoundEffectsModel: null
    property var soundEffectInstancesModel: null
    property string selectedSfxEffectId: ""
    property string selectedSfxInstanceEventId: ""
    // Why the effect list is empty (set by the controller): none installed, or unreadable.
    property string effectsNotice: ""
    // What the last Delete did and how to take it back.
    property string deleteNotice: ""
    property string deletedEventId: ""
    // While the controller rebuilds the instance list the selection is held by event id.
    property bool refreshing: false
    // Event ids of the previews started from this window that still play.
    property var playing: []
    readonly property bool anyPlaying: playing.length > 0
    readonly property bool canCreate: !anyPlaying && effectList.count > 0
    readonly property bool canEdit: !anyPlaying && selectedSfxInstanceEventId !== ""
    readonly property alias effectListView: effectList
    readonly property alias instanceListView: instanceList

    signal playSfx(string eventId)
    signal stopSfx(string eventId)
    signal soundEffectSelected(var row)
    signal addSoundEffectInstanceClicked(string effectId)
    signal deleteSoundEffectInstanceClicked(string eventId)
    signal editSoundEffectInstanceClicked(string eventId)
    signal sfxFinished(string eventId)
    signal playStateUpdated()

    title: "SFX Manager"
    width: 800
    height: 600
    minimumWidth: 640
    minimumHeight: 480
    color: theme.dark_background_color

    QarnTheme { id: theme }

    function isPlaying(eventId) { return playing.indexOf(eventId) >= 0 }
    function setPlaying(eventId, on) {
        const rest = playing.filter(id => id !== eventId)
        playing = on ? rest.concat([eventId]) : rest
        playStateUpdated()
    }
    function togglePreview(eventId) {
        if (isPlaying(eventId)) {
            stopSfx(eventId)
            setPlaying(eventId, false)
        } else {
            // Counted first: a preview that cannot start reports its finish at once.
            setPlaying(eventId, true)
            playSfx(eventId)
        }
    }
    // The controller is about to rebuild the instance list.
    function instancesRefreshing() { refreshing = true }
    // The list was rebuilt: `existing` holds the event ids of every instance of the
    // change log, `listed` those shown, in row order. The selection stays on its instance
    // while it is listed; previews of instances that are gone (undone, another log) stop.
    function instancesRefreshed(existing, listed) {
        refreshing = false
        const row = selectedSfxInstanceEventId === "" ? -1 : listed.indexOf(selectedSfxInstanceEventId)
        instanceList.currentIndex = row
        selectedSfxInstanceEventId = row >= 0 ? listed[row] : ""
        for (const id of playing) {
            if (existing.indexOf(id) < 0) {
                stopSfx(id)
                setPlaying(id, false)
            }
        }
        if (deleteNotice !== "" && existing.indexOf(deletedEventId) >= 0)
            deleteNotice = ""
        playStateUpdated()
    }
    function createInstance() {
        if (!canCreate)
            return
        addSoundEffectInstanceClicked(selectedSfxEffectId)
        playStateUpdated()
    }
    // Edit and Delete wait while a preview plays (canEdit): there is nothing to stop.
    function editInstance() {
        if (!canEdit)
            return
        const id = selectedSfxInstanceEventId
        editSoundEffectInstanceClicked(id)
        playStateUpdated()
    }
    function deleteInstance() {
        if (!canEdit)
            return
        const id = selectedSfxInstanceEventId
        const summary = instanceList.currentItem ? instanceList.currentItem.summaryText : ""
        deletedEventId = id
        deleteNotice = id + (summary !== "" ? " " + summary : "") + " deleted. Undo in the main window brings it back."
        instanceList.currentIndex = -1
        selectedSfxInstanceEventId = ""
        deleteSoundEffectInstanceClicked(id)
        playStateUpdated()
    }

    // The previews started here end with the window: a loop would otherwise go on with
    // nothing left on screen to stop it.
    function stopPreviews() {
        for (const id of playing) {
            stopSfx(id)
            setPlaying(id, false)
        }
    }

    onSfxFinished: (eventId) => { if (isPlaying(eventId)) setPlaying(eventId, false) }
    // The last deletion's note belongs to this visit of the window.
    onClosing: deleteNotice = ""
    // The keyboard starts in the effect list at every opening, whatever had it before.
    onVisibleChanged: {
        if (visible)
            effectList.forceActiveFocus(Qt.ActiveWindowFocusReason)
        else
            stopPreviews()
    }
    // The keys a list keeps while it has the focus (not the window's shortcuts then).
    function listKey(event) {
        return event.modifiers === Qt.NoModifier
               && (event.key === Qt.Key_Up || event.key === Qt.Key_Down || event.key === Qt.Key_Space
                   || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
    }

    Shortcut { sequences: [StandardKey.Cancel, "Return", "Enter"]; onActivated: manager.close() }

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: 15

        // --- the installed effects -----------------------------------------------------
        ColumnLayout {
            id: leftColumn
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: buttonRow.top
            anchors.bottomMargin: 10
            width: content.width * 0.4 - 8
            spacing: 0

            Text {
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                text: "SFX Source Files"
                color: theme.light_text_color
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: theme.default_bg_color
                CustomBevel { anchors.fill: parent }

                ListView {
                    id: effectList
                    objectName: "effectList"
                    anchors.fill: parent
                    anchors.margins: 2
                    clip: true
                    model: manager.availableSoundEffectsModel
                    boundsBehavior: Flickable.StopAtBounds
                    keyNavigationEnabled: true
                    currentIndex: -1
                    ScrollBar.vertical: CustomScrollBar { id: effectBar; policy: ScrollBar.AlwaysOn }

                    onCurrentIndexChanged: {
                        if (currentIndex < 0 || !currentItem)
                            return
                        manager.selectedSfxEffectId = currentItem.effectId
                        manager.soundEffectSelected(currentIndex)
                        manager.selectedSfxInstanceEventId = ""
                        instanceList.currentIndex = -1
                        forceActiveFocus()
                    }
                    // In the Tab order with the instances and the buttons; Space, Return and
                    // Enter create an instance of the chosen effect, as a double-click does.
                    activeFocusOnTab: true
                    Keys.onShortcutOverride: (event) => { event.accepted = manager.listKey(event) }
                    Keys.onSpacePressed: manager.createInstance()
                    Keys.onReturnPressed: manager.createInstance()
                    Keys.onEnterPressed: manager.createInstance()

                    delegate: Rectangle {
                        id: effectRow
                        readonly property string effectId: model.sfxid === undefined ? "" : model.sfxid
                        readonly property string effectName: model.displayname === undefined ? "" : model.displayname
                        width: effectList.width - effectBar.width - 4
                        height: 40
                        color: ListView.isCurrentItem
                               ? (effectList.activeFocus ? theme.default_selected_color_intense
                                                          : Qt.lighter(theme.default_bg_color, 1.3))
                               : "transparent"
                        Text {
                            id: effectName
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 4
                            verticalAlignment: Text.AlignVCenter
                            text: model.displayname
                            color: "white"
                            font: theme.default_font
                            elide: Text.ElideRight
                        }
                        MouseArea {
                            id: effectMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                effectList.currentIndex = index
                                effectList.forceActiveFocus()
                            }
                            onDoubleClicked: manager.createInstance()
                        }
                        QarnToolTip {
                            text: model.displayname
                            delay: 1000
                            timeout: 5000
                            visible: effectMouse.containsMouse && effectName.truncated
                        }
                    }
                }
                Text {
                    objectName: "effectsNotice"
                    anchors.fill: parent
                    anchors.margins: 15
                    visible: effectList.count === 0
                    text: manager.effectsNotice
                    color: theme.light_text_color
                    font: theme.default_font
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    border.width: 2
                    border.color: theme.default_selected_color_intense
                    opacity: 0.7
                    visible: effectList.activeFocus
                }
            }
        }

        // --- the show's instances ------------------------------------------------------
        ColumnLayout {
            id: rightColumn
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: buttonRow.top
            anchors.bottomMargin: 10
            width: content.width * 0.6 - 8
            spacing: 0

            Text {
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                text: "Instances"
                color: theme.light_text_color
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: theme.default_bg_color
                CustomBevel { anchors.fill: parent }

                ListView {
                    id: instanceList
                    objectName: "instanceList"
                    anchors.fill: parent
                    anchors.margins: 2
                    clip: true
                    model: manager.soundEffectInstancesModel
                    boundsBehavior: Flickable.StopAtBounds
                    keyNavigationEnabled: true
                    currentIndex: -1
                    ScrollBar.vertical: CustomScrollBar { id: instanceBar; policy: ScrollBar.AlwaysOn }

                    onCurrentIndexChanged: {
                        if (manager.refreshing)
                            return
                        manager.selectedSfxInstanceEventId = currentItem ? currentItem.eventId : ""
                        manager.playStateUpdated()
                    }
                    onCountChanged: {
                        if (manager.refreshing)
                            return
                        if (currentIndex >= count)
                            currentIndex = -1
                        if (currentIndex < 0)
                            manager.selectedSfxInstanceEventId = ""
                    }
                    // Space, Return and Enter edit the chosen instance, as a double-click does.
                    activeFocusOnTab: true
                    Keys.onShortcutOverride: (event) => { event.accepted = manager.listKey(event) }
                    Keys.onSpacePressed: manager.editInstance()
                    Keys.onReturnPressed: manager.editInstance()
                    Keys.onEnterPressed: manager.editInstance()

                    delegate: Rectangle {
                        id: instanceRow
                        readonly property string eventId: model.eventId === undefined ? "" : model.eventId
                        readonly property string summaryText: summary.text
                        objectName: "instanceRow_" + eventId
                        width: instanceList.width - instanceBar.width - 4
                        height: 40
                        color: ListView.isCurrentItem
                               ? (instanceList.activeFocus ? theme.default_selected_color_intense
                                                            : Qt.lighter(theme.default_bg_color, 1.3))
                               : "transparent"

                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 5
                            spacing: 8
                            Text {
                                Layout.preferredWidth: 60
                                text: instanceRow.eventId
                                color: "grey"
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                            Text {
                                id: summary
                                Layout.fillWidth: true
                                text: model.summary === undefined ? "" : model.summary
                                color: "white"
                                font: theme.default_font
                                elide: Text.ElideRight
                            }
                            SfxPlayButton {
                                objectName: "playButton"
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                // The chosen instance's preview is the Tab stop after the list.
                                activeFocusOnTab: instanceRow.ListView.isCurrentItem && model.isReady === true
                                // A Tab that comes back to the list lands on the list, not on
                                // the preview its scope kept; and Shift+Tab goes back to the
                                // list the preview lies in (the chain backwards passes over it).
                                onActiveFocusChanged: if (!activeFocus) focus = false
                                Keys.onBacktabPressed: {
                                    focus = false
                                    instanceList.forceActiveFocus(Qt.BacktabFocusReason)
                                }
                                buttonManagesState: false
                                playing: manager.isPlaying(instanceRow.eventId)
                                onClicked: manager.togglePreview(instanceRow.eventId)
                            }
                        }
                        MouseArea {
                            id: rowMouse
                            width: parent.width * 0.75
                            height: parent.height
                            hoverEnabled: true
                            onClicked: {
                                if (instanceList.currentIndex !== index)
                                    instanceList.currentIndex = index
                                instanceList.forceActiveFocus()
                                manager.playStateUpdated()
                            }
                            onDoubleClicked: {
                                if (instanceList.currentIndex === index && manager.canEdit)
                                    manager.editInstance()
                            }
                        }
                        QarnToolTip {
                            text: summary.text
                            delay: 1000
                            timeout: 5000
                            visible: rowMouse.containsMouse && summary.truncated
                        }
                        // A file not loaded yet cannot be previewed.
                        Rectangle {
                            objectName: "notReadyCover"
                            anchors.fill: parent
                            color: "#80000000"
                            visible: model.isReady !== true
                            MouseArea { anchors.fill: parent; hoverEnabled: true }
                        }
                    }
                }
                Text {
                    objectName: "instancesNotice"
                    anchors.fill: parent
                    anchors.margins: 15
                    visible: instanceList.count === 0 && effectList.count > 0
                    text: effectList.currentIndex > 0 && effectList.currentItem
                          ? "No instances of " + effectList.currentItem.effectName + "."
                          : "No instances."
                    color: theme.light_text_color
                    font: theme.default_font
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    border.width: 2
                    border.color: theme.default_selected_color_intense
                    opacity: 0.7
                    visible: instanceList.activeFocus
                }
            }
        }

        Text {
            objectName: "deleteNotice"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            width: leftColumn.width
            height: 50
            visible: manager.deleteNotice !== ""
            text: manager.deleteNotice
            color: theme.light_text_color
            font: theme.default_font
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }

        // --- the buttons -----------------------------------------------------------------
        RowLayout {
            id: buttonRow
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: rightColumn.width
            height: 50
            spacing: 10

            FlatButton {
                objectName: "createButton"
                text: "Create"
                enabled: manager.canCreate
                onClicked: manager.createInstance()
            }
            FlatButton {
                objectName: "editButton"
                text: "Edit"
                enabled: manager.canEdit
                onClicked: manager.editInstance()
            }
            FlatButton {
                objectName: "deleteButton"
                text: "Delete"
                enabled: manager.canEdit
                onClicked: manager.deleteInstance()
            }
            Item { Layout.fillWidth: true }
            FlatButton {
                id: closeButton
                objectName: "closeButton"
                text: "Close"
                isDefault: true
                onClicked: manager.close()
            }
        }
    }
}
