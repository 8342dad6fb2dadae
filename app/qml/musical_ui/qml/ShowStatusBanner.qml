import QtQuick
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The show's state at a glance: song, flow control, bar and beat, key, tempo, meter,
// volume and the MIDI and OSC activity lights.
Item {
    id: root

    QarnTheme { id: theme }

    property color labelColor: "#959595"
    property color backgroundColor: "#191919"
    property color valueColor: "white"
    property color defaultNotificationColor: theme.off_indicator_color
    property color highlightedNotificationColor: theme.on_indicator_color
    property int labelFontSize: 12
    property int bigLabelFontSize: 32
    property string songTitle: ""
    property string measure: "0000"
    property string beat: "00"
    property color flowControlBackgroundColor: "#333"
    property alias key: keyValue.text
    property alias transpose: transposeValue.text
    property alias tempo: tempoValue.text
    property alias tempoScale: tempoScaleValue.text
    property alias meter: meterValue.text
    property alias flowControlLabel: flowControl.labelText
    property alias flowControlValue: flowControl.valueText
    // The engine reports the volume in percent; the meter takes a linear factor.
    property real volumeLevelPercent: 100
    property alias albumArtImageControl: albumArt
    property alias showAlbumArt: albumArt.visible
    property alias albumArtSource: albumArt.source
    property alias scene: sceneValue.text
    property alias act: actValue.text

    // What the banner's tempo counts, said on hover beside it.
    readonly property string tempoMeaning: "Clicks per minute: the meter's beat, as the click plays it.\n"
                                           + "The timeline's tempos count quarter notes per minute."

    signal barBeatClicked()

    implicitWidth: 608
    implicitHeight: 75

    // Pads on the left with '0' to the width; longer numbers stay whole.
    function zeroFill(number, width) {
        let text = String(number)
        while (text.length < width)
            text = "0" + text
        return text
    }

    function highlightMidiNotice() {
        midiText.color = root.highlightedNotificationColor
        midiTimer.restart()
    }
    function highlightOscNotice() {
        oscText.color = root.highlightedNotificationColor
        oscTimer.restart()
    }
    function highlightOscOutgoingNotice() {
        oscText.color = "#FFD700"
        oscTimer.restart()
    }

    Timer { id: midiTimer; interval: 500; onTriggered: midiText.color = root.defaultNotificationColor }
    Timer { id: oscTimer; interval: 500; onTriggered: oscText.color = root.defaultNotificationColor }

    RowLayout {
        anchors.centerIn: parent
        height: parent.height
        spacing: 5

        Image {
            id: albumArt
            objectName: "albumArt"
            Layout.preferredWidth: 75
            Layout.preferredHeight: 75
            Layout.rightMargin: 10
            fillMode: Image.PreserveAspectFit
            // Album art is drawn larger than shown: decoded at twice the size and
            // mipmapped, it stays smooth at 75 by 75.
            sourceSize: Qt.size(150, 150)
            mipmap: true
        }

        Rectangle {
            Layout.preferredWidth: 175
            Layout.fillHeight: true
            color: root.backgroundColor
            BasicBevel { anchors.fill: parent }
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 5
                spacing: 2
                Text {
                    id: songLabel
                    objectName: "songTitle"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    textFormat: Text.RichText
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    color: root.valueColor
                    font.pixelSize: root.labelFontSize
                    text: "<span style='color:" + root.labelColor + "'>Song:</span> " + root.songTitle
                    HoverHandler { id: songHover }
                    QarnToolTip {
                        visible: songHover.hovered && songLabel.truncated
                        text: root.songTitle
                        delay: 1000
                        timeout: 5000
                    }
                }
                ShowBannerValue {
                    id: flowControl
                    objectName: "flowControl"
                    spaceAroundText: 2
                    backgroundColor: root.flowControlBackgroundColor
                    barBackgroundOpacity: 0.7
                    labelColor: "white"
                }
                RowLayout {
                    visible: false
                    Text { text: "Act:"; color: root.labelColor }
                    Text { id: actValue; text: "TBD"; color: root.valueColor }
                    Text { text: "Scene:"; color: root.labelColor }
                    Text { id: sceneValue; text: "TBD"; color: root.valueColor }
                }
            }
        }

        Rectangle {
            Layout.preferredWidth: 175
            Layout.fillHeight: true
            color: root.backgroundColor
            BasicBevel { anchors.fill: parent }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 0
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 4
                    Text {
                        objectName: "measureText"
                        text: root.zeroFill(root.measure, 4)
                        color: root.valueColor
                        font.pixelSize: root.bigLabelFontSize
                        MouseArea { anchors.fill: parent; onClicked: root.barBeatClicked() }
                    }
                    Text {
                        text: "|"
                        color: root.labelColor
                        font.pixelSize: 22
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "beatText"
                        text: root.zeroFill(root.beat, 2)
                        color: root.valueColor
                        font.pixelSize: root.bigLabelFontSize
                        MouseArea { anchors.fill: parent; onClicked: root.barBeatClicked() }
                    }
                }
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 40
                    Text { text: "Measure"; color: root.labelColor; font.family: "Helvetica Neue"; font.pixelSize: 12 }
                    Text { text: "Beat"; color: root.labelColor; font.family: "Helvetica Neue"; font.pixelSize: 12 }
                }
            }
        }

        Rectangle {
            objectName: "keyTempoCell"
            Layout.preferredWidth: 280
            Layout.fillHeight: true
            color: root.backgroundColor
            BasicBevel { anchors.fill: parent }
            // Labels give up width first (down to their text) and values never go below
            // their text, so "Tempo Scale: 100%" and the meter's "0 dB" fit the cell.
            GridLayout {
                anchors.fill: parent
                anchors.margins: 5
                columns: 4
                rowSpacing: 0
                columnSpacing: 5
                Text {
                    text: "Key:"; color: root.labelColor; font.pixelSize: root.labelFontSize
                    Layout.fillWidth: true; Layout.preferredWidth: 100; Layout.maximumWidth: 100
                    Layout.minimumWidth: implicitWidth
                }
                Text {
                    id: keyValue; text: "TBD"; color: root.valueColor; font.pixelSize: root.labelFontSize
                    Layout.fillWidth: true; Layout.minimumWidth: implicitWidth
                }
                Text { text: "Transpose:"; color: root.labelColor; font.pixelSize: root.labelFontSize }
                Text {
                    id: transposeValue; text: "TBD"; color: root.valueColor; font.pixelSize: root.labelFontSize
                    Layout.fillWidth: true; Layout.minimumWidth: implicitWidth
                }
                Text {
                    objectName: "tempoLabel"
                    text: "Tempo:"; color: root.labelColor; font.pixelSize: root.labelFontSize
                    HoverHandler { id: tempoLabelHover }
                }
                Text {
                    id: tempoValue; objectName: "tempoValue"
                    text: "TBD"; color: root.valueColor; font.pixelSize: root.labelFontSize
                    Layout.fillWidth: true; Layout.minimumWidth: implicitWidth
                    HoverHandler { id: tempoValueHover }
                    // The engine's tempo counts the meter's click, which is not always a
                    // quarter note: 192 here in 6/8 is 96 on the timeline.
                    QarnToolTip {
                        objectName: "tempoToolTip"
                        visible: tempoLabelHover.hovered || tempoValueHover.hovered
                        text: root.tempoMeaning
                        delay: 500
                    }
                }
                Text {
                    text: "Tempo Scale:"; color: root.labelColor; font.pixelSize: root.labelFontSize
                    Layout.fillWidth: true; Layout.preferredWidth: 100; Layout.maximumWidth: 100
                    Layout.minimumWidth: implicitWidth
                }
                Text {
                    id: tempoScaleValue; text: "TBD"; color: root.valueColor; font.pixelSize: root.labelFontSize
                    Layout.fillWidth: true; Layout.minimumWidth: implicitWidth
                }
                Text { text: "Meter:"; color: root.labelColor; font.pixelSize: root.labelFontSize }
                Text {
                    id: meterValue; text: "TBD"; color: root.valueColor; font.pixelSize: root.labelFontSize
                    Layout.fillWidth: true; Layout.minimumWidth: implicitWidth
                }
                VolumeIndicatorSegmented {
                    id: volume
                    objectName: "volumeIndicator"
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                    Layout.preferredHeight: 14
                    segments: 10
                    value: root.volumeLevelPercent / 100
                }
            }
        }

        Rectangle {
            Layout.preferredWidth: 33
            Layout.fillHeight: true
            color: root.backgroundColor
            BasicBevel { anchors.fill: parent }
            Column {
                anchors.centerIn: parent
                spacing: 6
                Text { id: midiText; objectName: "midiText"; text: "MIDI"; font.pixelSize: 8; color: root.defaultNotificationColor }
                Text { id: oscText; objectName: "oscText"; text: "OSC"; font.pixelSize: 8; color: root.defaultNotificationColor }
            }
        }
    }
}
