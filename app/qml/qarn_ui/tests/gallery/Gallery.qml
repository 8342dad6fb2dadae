import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// Every control of the module on one page, for a person to look at. To show a new
// control, add a GallerySection with it (or put it into a fitting one).
Rectangle {
    id: gallery
    width: 1180
    height: 1500
    color: theme.default_bg_color

    QarnTheme { id: theme }

    // Windows the screenshot program captures beside the page.
    property var windows: [messageWindow, inputWindow, editToolWindow, acknowledgementsWindow, packagerWindow]

    // Set once the menus and the combo list below are open.
    property bool ready: false

    // Places of the picture that must hold a light pixel, checked by the screenshot
    // program: inside each drop-down and submenu arrow (their triangles' centres) and
    // inside light icons on the dark background. `child` names an item inside `item`.
    function lightProbes() {
        const arrow = (shape) => ({ item: shape, x: 17, y: 18, width: 3, height: 4 })
        return [
            { name: "combo box arrow", item: openCombo.comboControl.indicator, x: 5, y: 1, width: 3, height: 3 },
            Object.assign(arrow(openMenu.itemAt(1).arrow), { name: "menu's submenu arrow" }),
            Object.assign(arrow(contextMenu.itemAt(1).arrow), { name: "context menu's submenu arrow" }),
            { name: "bubble button icon", item: infoBubble, child: "icon" },
            { name: "graphic button icon", item: vampButton, child: "icon" },
        ]
    }

    Flow {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 28

        GallerySection {
            title: "Bevels and focus"
            Row {
                spacing: 12
                Rectangle { width: 60; height: 30; color: "#3a3a3a"; BasicBevel {} }
                Rectangle { width: 60; height: 30; color: "#3a3a3a"; RecessedBevel {} }
                Rectangle { width: 60; height: 30; color: "#3a3a3a"; CustomBevel { hide_bottom: true } }
                Item { width: 60; height: 30; FocusHighlight { anchors.fill: parent } }
                Item { width: 60; height: 30; FocusRing { anchors.fill: parent } }
            }
        }

        GallerySection {
            title: "Flat buttons"
            Row {
                spacing: 8
                FlatButton { text: "Cancel" }
                FlatButton { text: "OK"; isDefault: true }
                FlatButton { text: "Disabled"; enabled: false }
            }
        }

        GallerySection {
            title: "Transport bar"
            BubbleButtonBar {
                BubbleButton { id: infoBubble; imageSource: theme.info_icon_light; showText: true; text: "Info" }
                BubbleButton { imageSource: theme.lock_icon_light; toggled: true; colorToggledOn: true }
                BubbleButton { imageSource: theme.warning_icon_light; radiant: true }
                BubbleButton { imageSource: theme.error_icon_light; showDownChevron: true }
                BubbleButton { imageSource: theme.info_icon_light; enabled: false }
            }
        }

        GallerySection {
            title: "Graphic buttons"
            Row {
                spacing: 8
                GraphicButton { id: vampButton; text: "Vamp"; imageSource: theme.info_icon_light }
                GraphicButton { text: "Cut"; imageSource: theme.error_icon_light }
                GraphicButton { text: "Text only" }
                GraphicButton { text: "Off"; imageSource: theme.lock_icon_light; enabled: false }
            }
        }

        GallerySection {
            title: "Check box and combo box"
            CustomCheckbox { checkboxTextStr: "Loop the song"; checked: true }
            CustomCheckbox { checkboxTextStr: "Count in" }
            CustomComboBox { width: 180; model: ["Piano", "Strings", "Brass"] }
        }

        GallerySection {
            title: "Spin boxes and text boxes"
            CustomSpinBox { width: 140; from: 0; to: 127; intValue: 78 }
            CustomSpinBox { width: 140; from: 1; to: 10; intValue: 0; underflowWithInfinite: true }
            CustomTextInput { width: 140; text: "Plain white box" }
            RecessedSpinBox { width: 125; from: 0; to: 500; defaultValue: "∞" }
            RecessedSpinBox { width: 125; from: 50; to: 200; defaultValue: 100 }
        }

        GallerySection {
            title: "Recessed inputs"
            RecessedTextInput { width: 200; text: "Marker A" }
            RecessedTextInput { width: 200; text: "Not editable"; editable: false }
            TextInputControl { width: 200; text: "Show name"; value: "Harbour Lights Jr" }
            RecessedTextArea { width: 200; height: 60; text: "Line one\nLine two" }
        }

        GallerySection {
            title: "Sliders and dial"
            QarnCustomSlider { width: 220; value: 0.3 }
            QarnCustomVolumeSlider { width: 220; value: 0.7866278611 }
            Row {
                spacing: 20
                QarnCustomDial { value: -0.5 }
                QarnCustomDial { value: 0 }
                QarnCustomDial { value: 0.8 }
            }
        }

        GallerySection {
            title: "Tabs"
            CustomTabBar {
                width: 360
                currentIndex: 1
                CustomTabButton { text: "Vamp" }
                CustomTabButton { text: "Repeat"; selectedColor: "#26a5de" }
                CustomTabButton { text: "Cut" }
            }
            TabBar {
                background: Rectangle { color: "transparent" }
                currentIndex: 0
                ModeTabButton { text: "Perform" }
                ModeTabButton { text: "Edit" }
                ModeTabButton { text: "Mix" }
            }
            TabBar {
                currentIndex: 0
                TabButtom { text: "Effects"; source: "qrc:/images/info_icon.svg" }
                TabButtom { text: "Paths"; source: "qrc:/images/lock.svg" }
            }
        }

        GallerySection {
            title: "Menu rows and scroll bar"
            Row {
                spacing: 12
                Rectangle {
                    width: 220
                    height: 90
                    color: theme.lighter_bg_color_popup
                    Column {
                        width: parent.width
                        QarnMenuItem { width: parent.width; height: 40; menuText: "Plain item" }
                        QarnCustomMenuSeparator { width: parent.width }
                    }
                }
                ListView {
                    width: 120
                    height: 90
                    clip: true
                    model: 20
                    delegate: Text { text: "Row " + index; color: theme.default_text_color }
                    ScrollBar.vertical: CustomScrollBar {}
                }
            }
        }

        GallerySection {
            title: "Level meter, countdown pie and progress bar"
            VolumeIndicatorSegmented { width: 300; height: 20; segments: 10; value: 1.0 }
            VolumeIndicatorSegmented { width: 300; height: 20; segments: 10; value: 0.5 }
            VolumeIndicatorSegmented { width: 300; height: 20; segments: 10; value: 0.001 }
            VolumeIndicatorSegmented { width: 300; height: 20; segments: 10; value: 0 }
            WaitIndicator { visible: true; angle: 135 }
            FlatProgressBar { width: 300; value: 0.6 }
        }

        GallerySection {
            title: "Two-column list and header handle"
            CustomTwoColumnListView {
                width: 300
                height: 110
                currentIndex: 1
                model: ListModel {
                    ListElement { first: "Lighting desk"; second: "10.0.0.2:53000" }
                    ListElement { first: "Sound desk"; second: "10.0.0.3:53000" }
                    ListElement { first: "Stage manager's laptop on the far side"; second: "10.0.0.4:53000" }
                }
            }
            Item {
                width: 300
                height: 24
                Text { id: headerA; text: "Name"; color: theme.default_text_header_color; width: 80 }
                Text { id: headerB; x: 90; text: "Address"; color: theme.default_text_header_color; width: 80 }
                HeaderLabelDrag { controlToLeft: headerA; controlToFarLeft: headerA; height: 24 }
            }
        }

        GallerySection {
            title: "Edit-tool frame"
            Rectangle {
                width: 420
                height: 230
                color: theme.default_bg_color
                border.color: theme.light_border_color
                BarAndBeatPanel {
                    x: 10; y: 10
                    width: 400
                    hasMicroshift: true
                    showSelectAll: true
                    inBarModel: [{ bar: "12" }]
                    Component.onCompleted: inShift = 0.4
                }
            }
            StandardEditButtons { width: 260 }
            EventIdLabel { width: 260; value: "vamp.12.1" }
            EventIdLabel { width: 260 }
        }

        GallerySection {
            title: "About popup"
            Rectangle {
                id: aboutArea
                width: 560
                height: 300
                color: theme.dark_background_color
                AboutWindow {
                    id: aboutPopup
                    rootWindow: aboutArea
                    logoSource: theme.info_icon_light
                    version: "2.0.0"
                    versionIdentifier: "20250826 MVP Candidate"
                    Component.onCompleted: popup.modal = false
                }
                // Opened once the page is on screen; a popup needs its window.
                Timer { interval: 0; running: true; onTriggered: aboutPopup.open() }
            }
        }

        GallerySection {
            title: "File and folder inputs, file list, package control"
            FileInputControl { width: 300; value: "/home/show/sound effects/act two/storm/thunder clap.wav" }
            DirectoryInputControl { width: 300; text: "Source Directory"; value: "/home/show/midi" }
            FileDisplay { width: 300; height: 110; text: "MIDI Files"; model: ["1 Opening.mid", "2 Quayside Waltz.mid", "10 Finale.mid", "11 Bows.mid", "12 Exit.mid"] }
            PackageControl { width: 300; toggleText: "Package with Advanced Features"; toggled: true }
        }

        GallerySection {
            title: "Open combo list, menu with submenu, context menu with submenu"
            Item {
                id: openArea
                width: 1100
                height: 200
                CustomComboBox { id: openCombo; width: 180; model: ["Piano", "Strings", "Brass"] }
                Item { id: menuAnchor; x: 220 }
                Item { id: contextAnchor; x: 660 }
                QarnCustomMenu {
                    id: openMenu
                    Action { text: "Undo"; shortcut: "Ctrl+Z" }
                    QarnCustomMenu {
                        id: subMenu
                        title: "Transpose"
                        Action { text: "Up a semitone" }
                        Action { text: "Down a semitone" }
                    }
                    Action { text: "Delete" }
                }
                CustomContextMenu {
                    id: contextMenu
                    Action { text: "Copy" }
                    CustomContextMenu {
                        id: contextSubMenu
                        title: "Send to"
                        Action { text: "Sound desk" }
                        Action { text: "Lighting desk" }
                    }
                }
                // Opened once the page is on screen; a popup needs its window.
                Timer {
                    interval: 0
                    running: true
                    onTriggered: {
                        openCombo.choices.open()
                        openMenu.popup(menuAnchor, 0, 0)
                        openMenu.itemAt(1).triggered()
                        contextMenu.popup(contextAnchor, 0, 0)
                        contextMenu.itemAt(1).triggered()
                        gallery.ready = true
                    }
                }
            }
        }

        GallerySection {
            title: "Message box"
            Rectangle {
                width: 220
                height: 60
                color: "white"
                clip: true
                MessageBox { text: "A long notice\nshown in a window of its own." }
            }
        }
    }

    FlatDialogWindow {
        id: messageWindow
        x: 40
        y: 40
        type: "warning"
        title: "Click Tool"
        text: "Clicks are sent on the click port of the output settings. A long message wraps within the window."
        showCheckbox: true
        visible: true
    }

    EditTool {
        id: editToolWindow
        x: 40
        y: 420
        width: 300
        height: 260
        title: "Create Vamp"
        visible: true
        BarAndBeatPanel { y: editToolWindow.topSpacer.height; x: 20; width: 260; hasDuration: true }
        StandardEditButtons { anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 15 }
        EventIdLabel { x: 20; width: 200; anchors.bottom: parent.bottom; anchors.bottomMargin: 50; value: editToolWindow.eventId }
        eventId: "vamp.3.1"
    }

    AcknowledgementsWindow {
        id: acknowledgementsWindow
        x: 420
        y: 420
        acknowledgementText: "Qt 6\nGNU Lesser General Public License, version 3.\n----------------------------------------\nRapidJSON\nMIT License."
    }

    PackagerWindow {
        id: packagerWindow
        x: 500
        y: 100
    }

    FlatInputWindow {
        id: inputWindow
        x: 420
        y: 40
        type: "warning"
        title: "Unsaved Changes"
        text: "You have unsaved changes.  If you quit now, they will be lost forever."
        acceptButtonText: "Save and Close"
        cancelButtonText: "Close Without Saving"
        negateButtonText: "Cancel"
        showNegateButton: true
        showInputField: false
        visible: true
    }
}
