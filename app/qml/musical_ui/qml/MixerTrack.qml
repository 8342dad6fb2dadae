import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// One track of the mixer: mute and solo, name, instrument, pan and volume. It holds no
// state of its own: every change leaves as a signal and comes back through the model.
Item {
    id: root

    QarnTheme { id: theme }

    property string name: "Name"
    // What tells tracks named alike apart: the channel heard, "Ch 10", or "P1 Ch 16" on a
    // later port (sent on channel 16).
    property string channel: ""
    // False for a track that plays no notes (a program change only); the row says so.
    property bool hasNotes: true
    property int buttonSize: 14
    property alias isMuted: muteButton.checked
    property alias isSolo: soloButton.checked
    property real volumeScaledDb: 1.0
    property real pan: 0.0
    property bool enableSolo: true
    property bool enableMute: true
    property string muteToolTip: "Mute Track"
    property string soloToolTip: "Solo Track"
    property alias instrumentModel: instrumentBox.model
    property alias currentInstrumentIndex: instrumentBox.currentIndex
    property alias instrumentControl: instrumentBox
    // Set while the program selects the track's instrument; nothing is emitted then.
    property bool loading: true
    // The columns' preferred widths; the section's header takes the same.
    property int nameWidth: 90
    property int nameMinimumWidth: 50
    property int instrumentWidth: 190
    property int instrumentMinimumWidth: 190
    property int columnSpacing: 10
    property int volumeWidth: 70
    property int volumeMinimumWidth: 60
    // The width the name cell needs to show the name on one line and the channel whole;
    // the section gives its name column the widest of its rows' (up to a cap).
    readonly property int nameNeededWidth: Math.ceil(Math.max(nameMetrics.advanceWidth, channelMetrics.advanceWidth)) + 1

    signal instrumentSet(int instrumentValue)
    signal muteClicked()
    signal panSet(double value)
    signal soloClicked()
    signal volumeSet(double value)

    // As high as the name cell too: a channel line that wraps makes the row higher
    // rather than run into the next one.
    implicitHeight: Math.max(instrumentBox.implicitHeight, 30, nameCell.implicitHeight)

    RowLayout {
        anchors.fill: parent
        spacing: root.columnSpacing

        Row {
            objectName: "stateCell"
            Layout.preferredWidth: 45
            Layout.minimumWidth: 45
            spacing: 3
            OutlineButton {
                id: muteButton
                objectName: "muteButton"
                text: "M"
                enabled: root.enableMute
                toolTipText: root.muteToolTip
                onClicked: root.muteClicked()
            }
            OutlineButton {
                id: soloButton
                objectName: "soloButton"
                text: "S"
                controlColor: "#D3AF37"
                enabled: root.enableSolo
                toolTipText: root.soloToolTip
                onClicked: root.soloClicked()
            }
        }

        // The name, and under it the channel (converters name tracks alike, and a cut
        // name hides the difference) and whether the track has no notes.
        ColumnLayout {
            id: nameCell
            objectName: "nameCell"
            spacing: 0
            Layout.preferredWidth: root.nameWidth
            Layout.minimumWidth: root.nameMinimumWidth
            Layout.fillWidth: true

            Text {
                id: nameText
                objectName: "nameText"
                text: root.name
                color: "white"
                font: theme.default_font
                // A name wider than the column takes a second line; only one too long for
                // two is cut, and shows whole on hover.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                TextMetrics {
                    id: nameMetrics
                    font: theme.default_font
                    text: root.name
                }
                MouseArea {
                    id: nameMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onContainsMouseChanged: if (containsMouse) nameTipLoader.active = true
                }
                // Made at the first hover, like the buttons' tips.
                Loader {
                    id: nameTipLoader
                    active: false
                    sourceComponent: Item {
                        QarnToolTip {
                            parent: nameText
                            visible: nameMouse.containsMouse && nameText.truncated
                            text: root.name
                        }
                    }
                }
            }

            // The channel is what tells tracks named alike apart, so the column never
            // gets narrower than it; "no notes" goes to a line of its own instead of
            // being cut.
            Text {
                objectName: "channelText"
                text: root.hasNotes ? root.channel : root.channel + ", no\u00a0notes"
                visible: text.length > 0
                color: theme.default_text_header_color
                font.pixelSize: theme.default_font.pixelSize - 3
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.minimumWidth: Math.ceil(channelMetrics.advanceWidth)
                TextMetrics {
                    id: channelMetrics
                    font.pixelSize: theme.default_font.pixelSize - 3
                    text: root.channel
                }
            }
        }

        CustomComboBox {
            id: instrumentBox
            objectName: "instrumentBox"
            textRole: "displayname"
            valueRole: "value"
            minimumPopupWidth: 220
            // Instrument names run long ("Acoustic Grand Piano"): this column takes the
            // width first, and a name still cut shows whole on hover.
            Layout.preferredWidth: root.instrumentWidth
            Layout.minimumWidth: root.instrumentMinimumWidth
            Layout.fillWidth: true
            HoverHandler { id: instrumentHover }
            QarnToolTip {
                objectName: "instrumentToolTip"
                visible: instrumentHover.hovered && instrumentBox.mainLabel.truncated
                text: instrumentBox.displayText
                delay: 500
            }
            // Choices made while the box is still loading are the program's, not the user's.
            onCurrentIndexChanged: {
                if (isCompleted && !root.loading && currentIndex >= 0)
                    root.instrumentSet(valueAt(currentIndex))
            }
            onActivated: (index) => {
                if (!root.loading)
                    root.instrumentSet(currentValue)
            }
        }

        QarnCustomDial {
            id: panDial
            objectName: "panDial"
            from: -1
            to: 1
            snapTolerance: 0.05
            value: root.pan
            Layout.preferredWidth: 35
            Layout.preferredHeight: 30
            onMoved: root.panSet(value)
        }

        QarnCustomVolumeSlider {
            id: volumeSlider
            objectName: "volumeSlider"
            value: root.volumeScaledDb
            Layout.preferredWidth: root.volumeWidth
            Layout.minimumWidth: root.volumeMinimumWidth
            Layout.fillWidth: true
            // The fader stops where the volume it stores reads back: the model holds that
            // stop, and the slider takes it up again (a snap, a typed value or a key step
            // assigns the value, which ends the binding).
            onMoved: {
                root.volumeSet(value)
                value = Qt.binding(function() { return root.volumeScaledDb })
            }
        }
    }
}
