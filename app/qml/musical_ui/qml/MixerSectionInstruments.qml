import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// One section of the mixer (instrument or vocal tracks) with its group mute and solo.
MixerSection {
    id: root

    QarnTheme { id: theme }

    property alias tracksModel: trackRepeater.model
    property alias isMuted: groupMute.checked
    property alias isSolo: groupSolo.checked
    property int buttonSize: 14
    property int mainMargin: 7
    // The columns' preferred widths, for the header and every track alike.
    readonly property int nameWidth: 90
    readonly property int instrumentWidth: 190
    readonly property int volumeWidth: 70

    signal muteClicked()
    signal soloClicked()

    preTitleContent: Row {
        width: 45
        spacing: 3
        OutlineButton {
            id: groupMute
            objectName: "sectionMuteButton"
            text: "M"
            controlColor: "#26a5de"
            checkedFillColor: "#26a5de"
            checkedFontColor: theme.default_bg_color
            toolTipText: "Mute entire group"
            onClicked: root.muteClicked()
        }
        OutlineButton {
            id: groupSolo
            objectName: "sectionSoloButton"
            text: "S"
            controlColor: "#D3AF37"
            checkedFillColor: "#D3AF37"
            checkedFontColor: theme.default_bg_color
            toolTipText: "Solo entire group"
            onClicked: root.soloClicked()
        }
        Item { width: 5; height: 1 }
    }

    mainContent: Column {
        spacing: 4

        RowLayout {
            width: parent.width
            spacing: 10
            Layout.topMargin: 5
            Layout.bottomMargin: 5
            Text {
                text: "State"
                Layout.preferredWidth: 45
                Layout.leftMargin: root.mainMargin
                color: theme.default_text_header_color
                font: theme.default_font
            }
            Text {
                text: "Track Name"
                Layout.preferredWidth: root.nameWidth
                Layout.minimumWidth: 50
                Layout.fillWidth: true
                color: theme.default_text_header_color
                font: theme.default_font
            }
            Text {
                text: "Instrument"
                Layout.preferredWidth: root.instrumentWidth
                Layout.minimumWidth: root.instrumentWidth
                Layout.fillWidth: true
                color: theme.default_text_header_color
                font: theme.default_font
            }
            Text {
                text: "Pan"
                Layout.preferredWidth: 35
                color: theme.default_text_header_color
                font: theme.default_font
            }
            Text {
                text: "Volume"
                Layout.preferredWidth: root.volumeWidth
                Layout.minimumWidth: 60
                Layout.fillWidth: true
                color: theme.default_text_header_color
                font: theme.default_font
            }
        }

        Repeater {
            id: trackRepeater
            delegate: MixerTrack {
                required property var model
                required property int index
                objectName: "mixerTrack_" + index
                width: parent ? parent.width : 0
                nameWidth: root.nameWidth
                instrumentWidth: root.instrumentWidth
                volumeWidth: root.volumeWidth
                name: model.name
                isMuted: model.isMuted
                isSolo: model.isSolo
                volumeScaledDb: model.volumeScaledDb
                pan: model.pan
                instrumentModel: model.instrumentModel
                enableMute: true
                enableSolo: true
                muteToolTip: "Mute Track"
                soloToolTip: "Solo Track"
                onInstrumentSet: (value) => model.instrument = value
                onMuteClicked: model.isMuted = !model.isMuted
                onSoloClicked: model.isSolo = !model.isSolo
                onPanSet: (value) => model.pan = value
                onVolumeSet: (value) => model.volumeScaledDb = value
                // A rebuild keeps the row: a new program of the track selects it in the box,
                // as the program's choice, not the user's.
                readonly property int programValue: model.instrument
                onProgramValueChanged: {
                    if (loading)
                        return
                    loading = true
                    currentInstrumentIndex = instrumentControl.indexOfValue(programValue)
                    loading = false
                }
            }
            // The box selects the track's instrument once the row exists; a number in
            // neither list leaves it without a selection.
            onItemAdded: (index, item) => {
                item.currentInstrumentIndex = item.instrumentControl.indexOfValue(item.model.instrument)
                item.loading = false
            }
        }
    }
}
