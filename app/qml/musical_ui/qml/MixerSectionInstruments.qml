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
    // The columns' widths and spacing, for the header and every track alike. At the
    // window's smallest, with the scroll bar shown, the minimums fill the section: the
    // instrument column shows the demo's longest name ("Acoustic Grand Piano") whole, a
    // longer track name is cut and shows whole on hover.
    readonly property int columnSpacing: 7
    readonly property int nameWidth: 90
    readonly property int nameMinimumWidth: 48
    readonly property int instrumentWidth: 190
    readonly property int instrumentMinimumWidth: 178
    readonly property int volumeWidth: 70
    readonly property int volumeMinimumWidth: 55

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

        // The columns of the track rows below, under the same size hints, so that every
        // header stands over its column at any width. A header too long for its column
        // takes a second line; only one too long for that is cut.
        RowLayout {
            width: parent.width
            spacing: root.columnSpacing
            Text {
                objectName: "stateHeader"
                text: "State"
                Layout.preferredWidth: 45
                Layout.minimumWidth: 45
                color: theme.default_text_header_color
                font: theme.default_font
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                id: nameHeader
                objectName: "nameHeader"
                text: "Track Name"
                Layout.preferredWidth: root.nameWidth
                Layout.minimumWidth: root.nameMinimumWidth
                Layout.fillWidth: true
                color: theme.default_text_header_color
                font: theme.default_font
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "instrumentHeader"
                text: "Instrument"
                Layout.preferredWidth: root.instrumentWidth
                Layout.minimumWidth: root.instrumentMinimumWidth
                Layout.fillWidth: true
                color: theme.default_text_header_color
                font: theme.default_font
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "panHeader"
                text: "Pan"
                Layout.preferredWidth: 35
                color: theme.default_text_header_color
                font: theme.default_font
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "volumeHeader"
                text: "Volume"
                Layout.preferredWidth: root.volumeWidth
                Layout.minimumWidth: root.volumeMinimumWidth
                Layout.fillWidth: true
                color: theme.default_text_header_color
                font: theme.default_font
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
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
                nameMinimumWidth: root.nameMinimumWidth
                instrumentWidth: root.instrumentWidth
                instrumentMinimumWidth: root.instrumentMinimumWidth
                columnSpacing: root.columnSpacing
                volumeWidth: root.volumeWidth
                volumeMinimumWidth: root.volumeMinimumWidth
                name: model.name
                channel: model.channel
                hasNotes: model.hasNotes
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
