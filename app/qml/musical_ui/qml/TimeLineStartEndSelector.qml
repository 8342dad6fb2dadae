import QtQuick
import com.qarnstudio.qarn_ui

// In and out bar and beat choosers with "Select All"; no screen uses it yet.
Row {
    id: root
    spacing: 5
    property alias inBar: inBarInput.currentIndex
    property alias inBeat: inBeatInput.currentIndex
    property alias outBar: outBarInput.currentIndex
    property alias outBeat: outBeatInput.currentIndex
    signal selectAll()
    CustomComboBox { id: inBarInput; objectName: "inBarInput"; width: 70 }
    CustomComboBox { id: inBeatInput; objectName: "inBeatInput"; width: 50 }
    CustomComboBox { id: outBarInput; objectName: "outBarInput"; width: 70 }
    CustomComboBox { id: outBeatInput; objectName: "outBeatInput"; width: 50 }
    FlatButton { text: "Select All"; onClicked: root.selectAll() }
}
