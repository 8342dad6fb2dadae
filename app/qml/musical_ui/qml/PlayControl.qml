import QtQuick
import QtQuick.Controls
import com.qarnstudio.qarn_ui

// The transport buttons: song selection, stop, play, pause and exit vamp, and the fade
// button with its timing menu (only where the product has fades).
Item {
    id: root

    property alias pauseEnabled: pauseButton.enabled
    property alias pauseToggled: pauseButton.toggled
    property alias stopToggled: stopButton.toggled
    property alias fadeEnabled: fadeButton.enabled
    property alias fadeToggled: fadeButton.toggled
    property bool highlightContinueButton: false
    property bool showFade: true

    signal play()
    signal stop()
    signal pause()
    signal fade(int fadeTimeMs)
    signal continueFlow()
    signal nextSong()
    signal prevSong()

    implicitHeight: 52
    implicitWidth: row.implicitWidth

    Row {
        id: row
        spacing: 15

        BubbleButtonBar {
            objectName: "transportBar"
            BubbleButton {
                objectName: "prevButton"
                text: "Prev"
                imageSource: "qrc:/images/previous.svg"
                toolTip.text: "Select previous song in playlist"
                onClicked: root.prevSong()
            }
            BubbleButton {
                objectName: "nextButton"
                text: "Next"
                imageSource: "qrc:/images/next.svg"
                toolTip.text: "Select next song in playlist"
                onClicked: root.nextSong()
            }
            BubbleButton {
                id: stopButton
                objectName: "stopButton"
                text: "Stop"
                imageSource: "qrc:/images/stop2.svg"
                toolTip.text: "Stop playback and return playhead to beginning of timeline"
                onClicked: root.stop()
            }
            BubbleButton {
                objectName: "playButton"
                text: "Play"
                imageSource: "qrc:/images/play.svg"
                toolTip.text: "Play selected song from playlist / resume playback in timeline"
                onClicked: root.play()
            }
            BubbleButton {
                id: pauseButton
                objectName: "pauseButton"
                text: "Pause"
                imageSource: "qrc:/images/pause.svg"
                enabled: false
                checkable: true
                colorToggledOn: true
                toolTip.text: "Pause playback and playhead in timeline"
                onClicked: root.pause()
            }
            BubbleButton {
                objectName: "exitVampButton"
                text: "Exit Vamp"
                imageSource: "qrc:/images/exit-vamp.svg"
                checkable: true
                colorToggledOn: true
                radiant: root.highlightContinueButton
                // Lit while the playhead stands in a vamp, pulsing only while the music plays.
                pulsing: stopButton.toggled && !pauseButton.toggled
                toggled: root.highlightContinueButton
                toolTip.text: "(1) Resume playback after Caesura (2) Jump to end of Skip (3) Exit a Vamp"
                onClicked: root.continueFlow()
            }
        }

        BubbleButtonBar {
            objectName: "fadeBar"
            visible: root.showFade
            width: visible ? implicitWidth : 0
            BubbleButton {
                id: fadeButton
                objectName: "fadeButton"
                text: "Fade"
                imageSource: "qrc:/images/fade.svg"
                enabled: false
                showDownChevron: true
                delay: 600
                toolTip.text: "Fade Out Current Song and Move to Next Song (hold for timing options)"
                onClicked: {
                    if (!fadeMenu.visible)
                        root.fade(3000)
                }
                onActivated: fadeMenu.popup(fadeButton, 0, fadeButton.height)

                CustomContextMenu {
                    id: fadeMenu
                    objectName: "fadeMenu"
                    // Actions, so the menu's own delegate draws them in the theme's colours.
                    Action { text: "1 second"; onTriggered: root.fade(1000) }
                    Action { text: "3 seconds"; onTriggered: root.fade(3000) }
                    Action { text: "5 seconds"; onTriggered: root.fade(5000) }
                    Action { text: "7 seconds"; onTriggered: root.fade(7000) }
                }
            }
        }
    }
}
