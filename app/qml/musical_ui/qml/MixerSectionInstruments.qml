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
    // The columns' widths and spacing, for the header and every track alike. A track's
    // name is what a musician reads to find its fader, so the name column is as wide as
    // the section's widest name (up to a cap; a longer name takes two lines) and never
    // narrower. The instrument column gives up what the row lacks: at the window's
    // smallest, with the scroll bar shown, it still shows the demo's longest instrument
    // ("Acoustic Grand Piano") whole; in a narrower pane a cut instrument shows whole on
    // hover.
    readonly property int columnSpacing: 7
    readonly property int nameMinimumWidth: 48
    readonly property int nameMaximumWidth: 100
    readonly property int nameWidth: Math.min(nameMaximumWidth, Math.max(nameMinimumWidth, widestName))
    readonly property int instrumentWidth: 190
    readonly property int instrumentFullWidth: 178
    readonly property int instrumentFloorWidth: 90
    readonly property int instrumentMinimumWidth: Math.max(instrumentFloorWidth, Math.min(instrumentFullWidth,
        rows.width - stateWidth - nameWidth - panWidth - volumeMinimumWidth - 4 * columnSpacing))
    readonly property int stateWidth: 45
    readonly property int panWidth: 35
    readonly property int volumeWidth: 70
    readonly property int volumeMinimumWidth: 55
    // Read again whenever a row comes or goes; a row's name change re-reads it by itself.
    property int rowsVersion: 0
    readonly property int widestName: {
        rowsVersion
        let widest = 0
        for (let i = 0; i < trackRepeater.count; ++i) {
            const row = trackRepeater.itemAt(i)
            if (row)
                widest = Math.max(widest, row.nameNeededWidth)
        }
        return widest
    }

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
        id: rows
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
                Layout.preferredWidth: root.stateWidth
                Layout.minimumWidth: root.stateWidth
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
                Layout.minimumWidth: root.nameWidth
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
                Layout.preferredWidth: root.panWidth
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
                nameMinimumWidth: root.nameWidth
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
                root.rowsVersion++
            }
            onItemRemoved: root.rowsVersion++
        }
    }
}
