import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import com.qarnstudio.qarn_ui

// The main window's menu: an icon in the corner that opens File, Edit, Player, View,
// Tools and Help, and the keyboard shortcuts of the whole window.
Item {
    id: root

    property url imageSource: "qrc:/images/responsive_menu"
    property size imageSize: Qt.size(20, 20)
    property color imageColor: "#D3D3D3"
    property var rootWindow: parent
    property alias aboutWindow: about
    property var menuBar: null
    property bool canUndo: false
    property bool canRedo: false
    property bool canDelete: true
    property bool canSave: false
    property bool canShare: false
    property string appName: "Application"
    property bool showAudioManager: false
    property bool oscEnabled: true
    // True allows editing: the change log is not read-only.
    property bool isAdmin: false
    // The maker's support page; without one the entry is disabled.
    property string supportUrl: ""
    readonly property alias dropDown: dropDown

    signal audioManagerClicked()
    signal midiCommandsClicked()
    signal oscManagerClicked()
    signal aboutClicked()
    signal changelogManagerOpened()
    signal jumpToBarStart()
    signal getLatestLogClicked()
    signal sfxManagerClicked()
    signal saveClicked()
    signal shareClicked()
    signal playPause()
    signal stop()
    signal continuePlay()
    signal previousMarker()
    signal nextMarker()
    signal previousBar()
    signal nextBar()
    signal outputPaths()
    signal zoomIn()
    signal zoomOut()
    signal selectionStartToCenter()
    signal selectionEndToCenter()
    signal extendSelectionToStart()
    signal extendSelectionToEnd()
    signal selectAll()
    signal deleteSelected()
    signal undo()
    signal redo()

    width: 20
    height: 20

    function setAdminPermission(admin) { root.isAdmin = admin }

    // "Cmd" stands for the platform's command key: Ctrl everywhere but on macOS.
    function platformShortcut(shortcut) {
        const os = Qt.platform.os.toLowerCase()
        if (os === "osx" || os === "macos")
            return shortcut
        return String(shortcut).replace(/cmd/gi, "Ctrl")
    }

    Image {
        id: icon
        anchors.fill: parent
        source: root.imageSource
        sourceSize: Qt.size(root.imageSize.width * 2, root.imageSize.height * 2)
        fillMode: Image.PreserveAspectFit
        visible: false
    }
    ColorOverlay {
        anchors.fill: icon
        source: icon
        color: iconArea.containsMouse ? Qt.lighter(root.imageColor, 1.65) : root.imageColor
    }
    MouseArea {
        id: iconArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: dropDown.popup(root, 0, root.height)
    }

    QarnCustomMenu {
        id: dropDown
        objectName: "dropDown"

        QarnCustomMenu {
            title: "File"
            Action { objectName: "downloadLatestLog"; text: "Download Latest Log"; onTriggered: root.getLatestLogClicked() }
            QarnCustomMenuSeparator {}
            Action { objectName: "viewPastLogs"; text: "View Past Logs..."; enabled: root.isAdmin; onTriggered: root.changelogManagerOpened() }
            Action {
                objectName: "saveEdits"; text: "Save Edits"; shortcut: root.platformShortcut("Cmd+S")
                enabled: root.isAdmin && root.canSave; onTriggered: root.saveClicked()
            }
            Action { objectName: "shareEdits"; text: "Share Edits"; enabled: root.isAdmin && root.canShare; onTriggered: root.shareClicked() }
            QarnCustomMenuSeparator {}
            Action {
                objectName: "quit"; text: "Quit " + root.appName; shortcut: root.platformShortcut("Cmd+Q")
                onTriggered: if (root.rootWindow) root.rootWindow.close()
            }
        }
        QarnCustomMenu {
            title: "Edit"
            Action {
                objectName: "undo"; text: "Undo"; shortcut: root.platformShortcut("cmd+z")
                enabled: root.canUndo && root.isAdmin; onTriggered: root.undo()
            }
            Action {
                objectName: "redo"; text: "Redo"; shortcut: root.platformShortcut("cmd+shift+z")
                enabled: root.canRedo && root.isAdmin; onTriggered: root.redo()
            }
            QarnCustomMenuSeparator {}
            Action {
                id: deleteAction
                objectName: "delete"; text: "Delete"; property string plainKey: "backspace"
                enabled: root.canDelete && root.isAdmin; onTriggered: root.deleteSelected()
            }
            Action {
                objectName: "selectAll"; text: "Select All"; shortcut: root.platformShortcut("cmd+a")
                enabled: root.isAdmin; onTriggered: root.selectAll()
            }
        }
        QarnCustomMenu {
            title: "Player"
            Action { id: playPauseAction; objectName: "playPause"; text: "Play/Pause"; property string plainKey: " "; onTriggered: root.playPause() }
            Action { id: stopAction; objectName: "stop"; text: "Stop"; property string plainKey: "Shift+ "; onTriggered: root.stop() }
            Action { id: advanceAction; objectName: "advance"; text: "Advance"; property string plainKey: "Right"; onTriggered: root.continuePlay() }
            QarnCustomMenuSeparator {}
            Action { objectName: "jumpToBar"; text: "Jump to Bar..."; shortcut: root.platformShortcut("Cmd+b"); onTriggered: root.jumpToBarStart() }
            Action { id: previousMarkerAction; objectName: "previousMarker"; text: "Previous Marker"; property string plainKey: ","; onTriggered: root.previousMarker() }
            Action { id: nextMarkerAction; objectName: "nextMarker"; text: "Next Marker"; property string plainKey: "."; onTriggered: root.nextMarker() }
            Action { id: previousBarAction; objectName: "previousBar"; text: "Previous Bar"; property string plainKey: "Shift+,"; onTriggered: root.previousBar() }
            Action { id: nextBarAction; objectName: "nextBar"; text: "Next Bar"; property string plainKey: "Shift+."; onTriggered: root.nextBar() }
        }
        QarnCustomMenu {
            title: "View"
            Action { id: zoomInAction; objectName: "zoomIn"; text: "Zoom In Timeline"; property string plainKey: "="; onTriggered: root.zoomIn() }
            Action { id: zoomOutAction; objectName: "zoomOut"; text: "Zoom Out Timeline"; property string plainKey: "-"; onTriggered: root.zoomOut() }
        }
        QarnCustomMenu {
            objectName: "toolsMenu"
            title: "Tools"
            // The entries of features the product switches off are not offered at all
            // (`offered` hides them), and their shortcuts are off with them.
            Action {
                objectName: "audioManager"; text: "Audio Manager..."; shortcut: root.platformShortcut("Shift+Cmd+G")
                property bool offered: root.showAudioManager
                enabled: root.showAudioManager; onTriggered: root.audioManagerClicked()
            }
            Action { objectName: "sfxManager"; text: "SFX Manager..."; shortcut: root.platformShortcut("Shift+Cmd+S"); onTriggered: root.sfxManagerClicked() }
            Action { objectName: "midiManager"; text: "MIDI Manager..."; shortcut: root.platformShortcut("Shift+Cmd+M"); onTriggered: root.midiCommandsClicked() }
            Action {
                objectName: "oscManager"; text: "OSC Manager..."; shortcut: root.platformShortcut("Shift+Cmd+O")
                property bool offered: root.oscEnabled
                enabled: root.oscEnabled; onTriggered: root.oscManagerClicked()
            }
        }
        QarnCustomMenu {
            title: "Help"
            Action { objectName: "about"; text: "About " + root.appName + "..."; onTriggered: root.aboutClicked() }
            Action {
                objectName: "support"; text: "QARN Support Center..."; enabled: root.supportUrl !== ""
                onTriggered: Qt.openUrlExternally(root.supportUrl)
            }
        }
    }

    // The menu bar from the keyboard: F10 (or the Menu key, or Shift+F10, or Alt pressed
    // alone: the main window hands it here) opens the drop-down on its first entry, the
    // arrows move in it and into its menus, Return or Space takes an entry, Escape leaves.
    // F10 again closes it. Alt+F opens it with File open. Behind an open popup none of
    // these shortcuts acts.
    Shortcut { sequences: ["F10", "Shift+F10", "Menu"]; onActivated: root.openFromKeyboard() }
    Shortcut { sequence: "Alt+F"; onActivated: root.openFileFromKeyboard() }
    function openFileFromKeyboard() {
        if (!dropDown.visible)
            openFromKeyboard()
        // As a click on the entry opens its menu.
        dropDown.itemAt(0).triggered()
    }
    function openFromKeyboard() {
        if (dropDown.opened) {
            dropDown.close()
            return
        }
        dropDown.popup(root, 0, root.height)
        dropDown.currentIndex = 0
    }

    // Keys without Ctrl or Alt are the window's only when the control with the focus does
    // not take them: a pressed Space belongs to a focused button, Right to a focused
    // slider, any key to an open menu or popup. So they are no shortcuts (a shortcut would
    // come before the control); the main window hands each key no control took to
    // takeKey. The menu shows them as shortcuts (plainKey).
    //
    // The key's name as the menu writes it; "" for a key that is not the window's.
    function plainKeyName(event) {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
            return ""
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        switch (event.key) {
        case Qt.Key_Space: return shift ? "Shift+ " : " "
        case Qt.Key_Right: return shift ? "" : "Right"
        // With Shift the layout may give the shifted key itself.
        case Qt.Key_Comma: return shift ? "Shift+," : ","
        case Qt.Key_Less: return "Shift+,"
        case Qt.Key_Period: return shift ? "Shift+." : "."
        case Qt.Key_Greater: return "Shift+."
        case Qt.Key_Equal: return "="
        case Qt.Key_Plus: return "+"
        case Qt.Key_Minus: return shift ? "" : "-"
        case Qt.Key_Backspace: return shift ? "" : "backspace"
        case Qt.Key_Delete: return shift ? "" : "Delete"
        case Qt.Key_Q: return shift ? "" : "q"
        case Qt.Key_W: return shift ? "" : "w"
        case Qt.Key_BracketLeft: return "["
        case Qt.Key_BracketRight: return "]"
        }
        return ""
    }
    // Acts on a key no control took; true when it is one of the window's keys.
    function takeKey(event) {
        const name = plainKeyName(event)
        if (name === "")
            return false
        // A held key repeats: the transport answers the first press only, so that a held
        // Space does not start and stop the music by turns.
        const once = [playPauseAction, stopAction, advanceAction]
        const actions = [playPauseAction, stopAction, advanceAction, previousMarkerAction, nextMarkerAction,
                         previousBarAction, nextBarAction, zoomInAction, zoomOutAction, deleteAction]
        for (const action of actions) {
            if (action.plainKey === name) {
                if (!(event.isAutoRepeat && once.indexOf(action) >= 0))
                    action.trigger()
                return true
            }
        }
        switch (name) {
        // The "+" of a number pad zooms in as "=" does.
        case "+": zoomInAction.trigger(); return true
        case "Delete": deleteAction.trigger(); return true
        case "q": root.selectionStartToCenter(); return true
        case "w": root.selectionEndToCenter(); return true
        case "[": root.extendSelectionToStart(); return true
        case "]": root.extendSelectionToEnd(); return true
        }
        return false
    }

    AboutWindow {
        id: about
        rootWindow: root.rootWindow
        showAcknowledgments: true
    }
}
