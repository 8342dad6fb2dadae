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
                objectName: "delete"; text: "Delete"; shortcut: "backspace"
                enabled: root.canDelete && root.isAdmin; onTriggered: root.deleteSelected()
            }
            Action {
                objectName: "selectAll"; text: "Select All"; shortcut: root.platformShortcut("cmd+a")
                enabled: root.isAdmin; onTriggered: root.selectAll()
            }
        }
        QarnCustomMenu {
            title: "Player"
            Action { objectName: "playPause"; text: "Play/Pause"; shortcut: " "; onTriggered: root.playPause() }
            Action { objectName: "stop"; text: "Stop"; shortcut: "Shift+ "; onTriggered: root.stop() }
            Action { objectName: "advance"; text: "Advance"; shortcut: "Right"; onTriggered: root.continuePlay() }
            QarnCustomMenuSeparator {}
            Action { objectName: "jumpToBar"; text: "Jump to Bar..."; shortcut: root.platformShortcut("Cmd+b"); onTriggered: root.jumpToBarStart() }
            Action { objectName: "previousMarker"; text: "Previous Marker"; shortcut: ","; onTriggered: root.previousMarker() }
            Action { objectName: "nextMarker"; text: "Next Marker"; shortcut: "."; onTriggered: root.nextMarker() }
            Action { objectName: "previousBar"; text: "Previous Bar"; shortcut: "Shift+,"; onTriggered: root.previousBar() }
            Action { objectName: "nextBar"; text: "Next Bar"; shortcut: "Shift+."; onTriggered: root.nextBar() }
        }
        QarnCustomMenu {
            title: "View"
            Action { objectName: "zoomIn"; text: "Zoom In Timeline"; shortcut: "="; onTriggered: root.zoomIn() }
            Action { objectName: "zoomOut"; text: "Zoom Out Timeline"; shortcut: "-"; onTriggered: root.zoomOut() }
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

    // Shortcuts without a menu entry.
    Shortcut { sequence: "Delete"; enabled: root.canDelete && root.isAdmin; onActivated: root.deleteSelected() }
    Shortcut { sequence: "q"; onActivated: root.selectionStartToCenter() }
    Shortcut { sequence: "w"; onActivated: root.selectionEndToCenter() }
    Shortcut { sequence: "["; onActivated: root.extendSelectionToStart() }
    Shortcut { sequence: "]"; onActivated: root.extendSelectionToEnd() }

    AboutWindow {
        id: about
        rootWindow: root.rootWindow
        showAcknowledgments: true
    }
}
