import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The mixer tab: the general settings (click volume, reset) and one section per row of
// the mixer model. It holds no mixer state: the model's setData and the signals below
// carry every change to the mixer controller.
Item {
    id: root

    QarnTheme { id: theme }

    // The sections are made per row number, not per model: a rebuilt model with the same
    // sections (a reset) keeps the section views and their track rows, which only update.
    property QtObject mixerModel: null
    // Bumped at every change the model announces, so the sections read their roles again.
    property int mixerRevision: 0
    property int sectionCount: 0
    // The mixer model's roles.
    readonly property int nameRole: Qt.UserRole + 1
    readonly property int isMutedRole: Qt.UserRole + 2
    readonly property int isSoloRole: Qt.UserRole + 3
    readonly property int tracksModelRole: Qt.UserRole + 4
    readonly property int tooltipRole: Qt.UserRole + 5
    property bool showTempoScale: false
    property bool showTranspose: false
    property bool showClickVolume: true
    property double prevTempoScale: 0
    property int prevTranspose: 0
    property alias clickVolumeControlValueScaledDb: clickSlider.value
    property double minClickVolumeDB: -15.0

    signal clickVolumeSet(double valueDB)
    signal tempoScaleSet(double value)
    signal transposeSet(double value)
    signal resetMixerClicked()

    // `revision` is only there to make a binding read again when the model changed.
    function sectionData(row, role, revision) {
        return mixerModel && row < mixerModel.rowCount() ? mixerModel.data(mixerModel.index(row, 0), role) : undefined
    }
    function setSectionData(row, role, value) {
        if (mixerModel)
            mixerModel.setData(mixerModel.index(row, 0), value, role)
    }
    function countSections() {
        sectionCount = mixerModel ? mixerModel.rowCount() : 0
        mixerRevision++
    }
    onMixerModelChanged: countSections()

    Connections {
        target: root.mixerModel
        function onDataChanged() { root.mixerRevision++ }
        function onRowsInserted() { root.countSections() }
        function onRowsRemoved() { root.countSections() }
        function onModelReset() { root.countSections() }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.height + 2 * column.anchors.margins
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        readonly property bool overflows: contentHeight > height
        ScrollBar.vertical: CustomScrollBar { visible: flick.overflows }

        Column {
            id: column
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 7
            anchors.rightMargin: flick.overflows ? 27 : 7
            spacing: 10

            MixerSection {
                id: generalSection
                width: parent.width
                title: root.showTempoScale || root.showTranspose ? "General Settings" : ""
                mainContent: GridLayout {
                    columns: 3
                    columnSpacing: 10
                    rowSpacing: 6

                    Text {
                        visible: root.showClickVolume
                        text: "Click Volume"
                        color: theme.default_text_color
                        font: theme.default_font
                        MouseArea {
                            id: clickLabelMouse
                            anchors.fill: parent
                            hoverEnabled: true
                        }
                        QarnToolTip {
                            visible: clickLabelMouse.containsMouse
                            text: "Click volume cannot be muted"
                        }
                    }
                    RowLayout {
                        spacing: 10
                        Layout.fillWidth: true
                        QarnCustomVolumeSlider {
                            id: clickSlider
                            objectName: "clickSlider"
                            visible: root.showClickVolume
                            // Narrower in a narrow panel, so Reset Mixer stays whole.
                            Layout.fillWidth: true
                            Layout.preferredWidth: 160
                            Layout.maximumWidth: 160
                            Layout.minimumWidth: 60
                            value: 1.0
                            from: Math.exp(root.minClickVolumeDB / 25)
                            onMoved: root.clickVolumeSet(25 * Math.log(value))
                        }
                        Text {
                            visible: root.showClickVolume
                            Layout.preferredWidth: 48
                            text: (25 * Math.log(clickSlider.value)).toFixed(1) + " dB"
                            color: theme.default_text_color
                            font: theme.default_font
                        }
                        Item { Layout.fillWidth: true }
                    }
                    FlatButton {
                        objectName: "resetMixerButton"
                        text: "Reset Mixer"
                        Layout.alignment: Qt.AlignRight
                        onClicked: root.resetMixerClicked()
                    }

                    Text {
                        visible: root.showTempoScale
                        text: "Tempo Scale"
                        color: theme.default_text_color
                        font: theme.default_font
                    }
                    QarnCustomSlider {
                        id: tempoSlider
                        objectName: "tempoSlider"
                        visible: root.showTempoScale
                        from: -50
                        to: 50
                        sliderStep: 1
                        stepSize: 1
                        zeroMark: 0
                        // Whole steps: a step next to the mark must not snap back onto it.
                        snapTolerance: 0
                        value: 0
                        Layout.fillWidth: true
                        onMoved: {
                            if (value !== root.prevTempoScale) {
                                root.tempoScaleSet(value)
                                root.prevTempoScale = value
                            }
                        }
                    }
                    Text {
                        visible: root.showTempoScale
                        text: (tempoSlider.value >= 0 ? "+" : "") + tempoSlider.value + "%"
                        color: theme.default_text_color
                        font: theme.default_font
                    }

                    Text {
                        visible: root.showTranspose
                        text: "Transpose"
                        color: theme.default_text_color
                        font: theme.default_font
                    }
                    QarnCustomSlider {
                        id: transposeSlider
                        objectName: "transposeSlider"
                        visible: root.showTranspose
                        from: -6
                        to: 6
                        sliderStep: 1
                        stepSize: 1
                        zeroMark: 0
                        // Whole steps: a step next to the mark must not snap back onto it.
                        snapTolerance: 0
                        value: 0
                        Layout.fillWidth: true
                        onMoved: {
                            if (value !== root.prevTranspose) {
                                root.transposeSet(value)
                                root.prevTranspose = value
                            }
                        }
                    }
                    Text {
                        visible: root.showTranspose
                        text: (transposeSlider.value >= 0 ? "+" : "") + transposeSlider.value
                        color: theme.default_text_color
                        font: theme.default_font
                    }
                }
            }

            Repeater {
                id: sectionRepeater
                model: root.sectionCount
                delegate: MixerSectionInstruments {
                    required property int index
                    objectName: "mixerSection_" + index
                    width: column.width
                    title: root.sectionData(index, root.nameRole, root.mixerRevision) ?? ""
                    toolTipText: root.sectionData(index, root.tooltipRole, root.mixerRevision) ?? ""
                    tracksModel: root.sectionData(index, root.tracksModelRole, root.mixerRevision) ?? null
                    isMuted: root.sectionData(index, root.isMutedRole, root.mixerRevision) ?? false
                    isSolo: root.sectionData(index, root.isSoloRole, root.mixerRevision) ?? false
                    onMuteClicked: root.setSectionData(index, root.isMutedRole, !isMuted)
                    onSoloClicked: root.setSectionData(index, root.isSoloRole, !isSolo)
                }
            }
        }
    }
}
