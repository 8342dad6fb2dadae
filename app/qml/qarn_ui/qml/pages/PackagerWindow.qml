import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Qt.labs.settings
import com.qarnstudio.qarn_ui

// The main window of the show packaging tool: a show name and the folders a package is
// built from, the MIDI files found, and the packaging result; a second tab packages
// sound effects. The work is the controller's.
ApplicationWindow {
    id: window

    property alias theme: theme
    property alias files: midiFiles.model
    property alias showName: showNameInput.value
    property alias sourceDirectory: sourceInput.value
    property alias destinationDirectory: destinationInput.value
    property alias imageDirectory: imageInput.value
    property alias soundEffectsDirectory: soundEffectsInput.value
    property alias advancedFeatures: packageControl.toggled
    property alias sfxSourceDirectory: sfxSourceInput.value
    property alias sfxDestinationDirectory: sfxDestinationInput.value
    // Where the remembered settings live; empty for the tool's own settings file.
    property string settingsFileName: ""
    readonly property alias controller: controller
    readonly property alias resultPopup: resultPopup

    // The Show page's keyboard order; Tab and Shift+Tab run it as a cycle.
    readonly property var tabCycle: [showNameInput.field, sourceInput.field, sourceInput.button,
        destinationInput.field, destinationInput.button, imageInput.field, imageInput.button,
        soundEffectsInput.field, soundEffectsInput.button, packageControl.button, packageControl.toggle]

    function showResult() {
        if (!controller.message)
            return
        const body = controller.messageBody
        resultPopup.detail = body
        resultPopup.heading = (body.indexOf("Warning") >= 0 || body.indexOf("Error") >= 0)
                ? qsTr("Problems Encountered") : qsTr("Packaging Complete")
        resultPopup.open()
    }

    function moveInCycle(forward) {
        const cycle = tabCycle
        const at = cycle.findIndex(item => item.activeFocus)
        if (at < 0)
            return
        cycle[(at + (forward ? 1 : cycle.length - 1)) % cycle.length].forceActiveFocus()
    }

    width: 720
    height: 625
    visible: true
    color: theme.default_bg_color
    title: qsTr("QARN Show Packager ") + controller.versionString()

    Component.onCompleted: {
        // The page runs the cycle itself, so the items must not move the focus on their own.
        for (const item of tabCycle)
            item.activeFocusOnTab = false
        showNameInput.field.forceActiveFocus()
    }

    QarnTheme { id: theme }

    PackagerController {
        id: controller
        name: showNameInput.value
        sourceDirectory: sourceInput.value
        destinationDirectory: destinationInput.value
        imageDirectory: imageInput.value
        soundEffectsDirectory: soundEffectsInput.value
        advancedFeatures: packageControl.toggled
        sfxSourceDirectory: sfxSourceInput.value
        sfxDestinationDirectory: sfxDestinationInput.value
        onFilesChanged: window.files = files
        onMessageChanged: window.showResult()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        TabBar {
            id: tabs
            Layout.fillWidth: true
            spacing: 0
            currentIndex: 0
            background: Rectangle { color: theme.default_bg_color }
            ModeTabButton { text: qsTr("Show"); font: theme.default_font }
            ModeTabButton { text: qsTr("SFX"); font: theme.default_font }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 15
            currentIndex: tabs.currentIndex

            ColumnLayout {
                id: showPage
                objectName: "showPage"
                spacing: 10

                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backtab
                            || (event.key === Qt.Key_Tab && (event.modifiers & Qt.ShiftModifier))) {
                        window.moveInCycle(false)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Tab) {
                        window.moveInCycle(true)
                        event.accepted = true
                    }
                }

                TextInputControl {
                    id: showNameInput
                    objectName: "showNameInput"
                    Layout.fillWidth: true
                    text: qsTr("Show Name")
                }
                DirectoryInputControl {
                    id: sourceInput
                    objectName: "sourceInput"
                    Layout.fillWidth: true
                    text: qsTr("Source Directory")
                }
                DirectoryInputControl {
                    id: destinationInput
                    objectName: "destinationInput"
                    Layout.fillWidth: true
                    text: qsTr("Destination Directory")
                }
                DirectoryInputControl {
                    id: imageInput
                    objectName: "imageInput"
                    Layout.fillWidth: true
                    text: qsTr("Image Directory")
                }
                DirectoryInputControl {
                    id: soundEffectsInput
                    objectName: "soundEffectsInput"
                    Layout.fillWidth: true
                    text: qsTr("Sound Effects Directory")
                }
                FileDisplay {
                    id: midiFiles
                    objectName: "midiFiles"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    text: qsTr("MIDI Files")
                    model: []
                }
                PackageControl {
                    id: packageControl
                    objectName: "packageControl"
                    Layout.fillWidth: true
                    buttonText: qsTr("Package")
                    toggleText: qsTr("Package with Advanced Features")
                    fontSize: 16
                    onClicked: controller.package()
                }
            }

            ColumnLayout {
                objectName: "sfxPage"
                spacing: 10

                DirectoryInputControl {
                    id: sfxSourceInput
                    objectName: "sfxSourceInput"
                    Layout.fillWidth: true
                    text: qsTr("SFX Source Directory (oggs)")
                }
                DirectoryInputControl {
                    id: sfxDestinationInput
                    objectName: "sfxDestinationInput"
                    Layout.fillWidth: true
                    text: qsTr("SFX Destination Directory")
                }
                FlatButton {
                    objectName: "packageSfxButton"
                    Layout.preferredWidth: 80
                    text: qsTr("Package SFX")
                    onClicked: controller.packageSfx()
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    Popup {
        id: resultPopup
        objectName: "resultPopup"

        property string heading: ""
        property string detail: ""
        readonly property bool hasDetail: detail !== ""

        modal: true
        focus: true
        anchors.centerIn: Overlay.overlay
        width: hasDetail ? 640 : 400
        height: hasDetail ? 480 : 100
        padding: 15
        Overlay.modal: Rectangle { color: "#88000000" }
        background: Rectangle { color: theme.default_bg_color }

        // OK hands the result back as dismissed; Escape or a press outside leaves it be.
        function dismiss() {
            close()
            controller.message = false
            controller.messageBody = ""
        }

        contentItem: ColumnLayout {
            spacing: 10

            TextEdit {
                objectName: "heading"
                Layout.fillWidth: true
                readOnly: true
                text: resultPopup.heading
                color: theme.default_text_color
                font.pixelSize: 14
                font.bold: true
                wrapMode: TextEdit.WordWrap
            }
            Rectangle {
                objectName: "detailArea"
                visible: resultPopup.hasDetail
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Qt.lighter(theme.default_bg_color, 1.25)
                ScrollView {
                    anchors.fill: parent
                    clip: true
                    TextArea {
                        id: detailText
                        objectName: "detailText"
                        readOnly: true
                        text: resultPopup.detail
                        color: theme.default_text_header_color
                        font.pixelSize: 14
                        wrapMode: TextEdit.WordWrap
                        background: null
                    }
                }
            }
            Item { visible: !resultPopup.hasDetail; Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                FlatButton {
                    objectName: "copyButton"
                    visible: resultPopup.hasDetail
                    text: qsTr("Copy to Clipboard")
                    onClicked: {
                        detailText.selectAll()
                        detailText.copy()
                    }
                }
                Item { Layout.fillWidth: true }
                FlatButton {
                    objectName: "okButton"
                    text: qsTr("OK")
                    isDefault: true
                    onClicked: resultPopup.dismiss()
                }
            }
        }
    }

    Settings {
        fileName: window.settingsFileName
        category: "appearance"
        property alias x: window.x
        property alias y: window.y
        property alias height: window.height
        property alias width: window.width
    }
    Settings {
        fileName: window.settingsFileName
        category: "show"
        property alias showName: window.showName
        property alias sourceDirectory: window.sourceDirectory
        property alias destinationDirectory: window.destinationDirectory
        property alias imageDirectory: window.imageDirectory
        property alias soundEffectsDirectory: window.soundEffectsDirectory
        property alias advancedFeatures: window.advancedFeatures
        property alias sfxSourceDirectory: window.sfxSourceDirectory
        property alias sfxDestinationDirectory: window.sfxDestinationDirectory
        property alias files: window.files
    }
    Settings {
        fileName: window.settingsFileName
        category: "sfx"
        property alias sfxSourceDirectory: window.sfxSourceDirectory
        property alias sfxDestinationDirectory: window.sfxDestinationDirectory
    }
}
