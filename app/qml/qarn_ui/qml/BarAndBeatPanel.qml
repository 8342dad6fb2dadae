import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The position inputs of an edit tool: in and out bar, beat and shift. Tool controllers
// find the four boxes by their object names and fill their models and indices.
Item {
    id: panel

    QarnTheme { id: theme }

    property bool hasDuration: true
    property bool hasMicroshift: false
    property bool showSelectAll: false
    property int inMinMicroshift: 0
    property int inMaxMicroshift: 1
    property int outMinMicroshift: 0
    property int outMaxMicroshift: 1

    property alias inBar: inBarInput.displayText
    property alias outBar: outBarInput.displayText
    property alias inBeat: inBeatInput.displayText
    property alias outBeat: outBeatInput.displayText
    property alias inShift: inShiftSlider.value
    property alias outShift: outShiftSlider.value
    property alias inShiftEnabled: inShiftSlider.enabled
    property alias inBarModel: inBarInput.model
    property alias comboBoxWidth: inBarInput.width
    // Where the in boxes end, from the panel's top: a list of an out box that is lifted
    // to stay inside the window must end up below it.
    readonly property real inBoxesBottom: inBarInput.y + inBarInput.height

    signal inBeatInputUpdateRequest(var index)
    signal outBeatInputUpdateRequest(var index)
    signal inBarInputChanged()
    signal inBeatInputChanged()
    signal outBarInputChanged()
    signal outBeatInputChanged()
    signal pressEnter()

    // First bar and beat in, last bar and beat out. The beat boxes are first given the
    // beats of their new bars, as a bar the user picks gives them; the last beat of the
    // bar the out box held before may not exist in the last bar.
    function selectAll() {
        inBarInput.currentIndex = 0
        panel.inBeatInputUpdateRequest(0)
        outBarInput.currentIndex = outBarInput.count - 1
        panel.outBeatInputUpdateRequest(outBarInput.count - 1)
        inBeatInput.currentIndex = 0
        outBeatInput.currentIndex = outBeatInput.count - 1
    }

    // "Value: " and the shift, halves rounded away from zero.
    function shiftText(v) {
        return "Value: " + (v < 0 ? -Math.round(-v) : Math.round(v))
    }

    width: parent ? parent.width : implicitWidth
    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight
    height: implicitHeight

    ColumnLayout {
        id: content
        width: parent.width
        spacing: 15

        RowLayout {
            ColumnLayout {
                Layout.preferredWidth: 100
                Layout.alignment: Qt.AlignTop
                Text {
                    objectName: "inBarCaption"
                    text: panel.hasDuration ? "In Bar" : "Bar"
                    font: theme.default_font
                    color: theme.default_text_color
                }
                CustomComboBox {
                    id: inBarInput
                    objectName: "inBarInput"
                    Layout.preferredWidth: 100
                    width: 100
                    textRole: "bar"
                    onActivated: (index) => panel.inBeatInputUpdateRequest(index)
                    onCurrentIndexChanged: panel.inBarInputChanged()
                    onEnterPressed: panel.pressEnter()
                    // Tab goes along the rows as they read: In Bar, In Beat, Out Bar,
                    // Out Beat, not down the columns the boxes stand in.
                    tabTarget: inBeatInput
                }
                Text {
                    objectName: "outBarCaption"
                    Layout.topMargin: 10
                    visible: panel.hasDuration
                    text: "Out Bar"
                    font: theme.default_font
                    color: theme.default_text_color
                }
                CustomComboBox {
                    id: outBarInput
                    objectName: "outBarInput"
                    Layout.preferredWidth: 100
                    visible: panel.hasDuration
                    textRole: "bar"
                    onActivated: (index) => panel.outBeatInputUpdateRequest(index)
                    onCurrentIndexChanged: panel.outBarInputChanged()
                    onEnterPressed: panel.pressEnter()
                    tabTarget: outBeatInput
                }
            }

            ColumnLayout {
                Layout.preferredWidth: 100
                Layout.alignment: Qt.AlignTop
                Text {
                    objectName: "inBeatCaption"
                    text: panel.hasDuration ? "In Beat" : "Beat"
                    font: theme.default_font
                    color: theme.default_text_color
                }
                CustomComboBox {
                    id: inBeatInput
                    objectName: "inBeatInput"
                    Layout.preferredWidth: 100
                    onCurrentIndexChanged: panel.inBeatInputChanged()
                    onEnterPressed: panel.pressEnter()
                    tabTarget: panel.hasDuration ? outBarInput : null
                }
                Text {
                    objectName: "outBeatCaption"
                    Layout.topMargin: 10
                    visible: panel.hasDuration
                    text: "Out Beat"
                    font: theme.default_font
                    color: theme.default_text_color
                }
                CustomComboBox {
                    id: outBeatInput
                    objectName: "outBeatInput"
                    Layout.preferredWidth: 100
                    visible: panel.hasDuration
                    onCurrentIndexChanged: panel.outBeatInputChanged()
                    onEnterPressed: panel.pressEnter()
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                visible: panel.hasMicroshift
                Text {
                    objectName: "inShiftCaption"
                    text: panel.hasDuration ? "In Shift" : "Microshift"
                    font: theme.default_font
                    color: theme.default_text_color
                }
                QarnCustomSlider {
                    id: inShiftSlider
                    objectName: "inShiftSlider"
                    Layout.preferredWidth: 150
                    from: panel.inMinMicroshift
                    to: panel.inMaxMicroshift
                    value: 0
                    // Whole ticks, dragged or typed.
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    showZeroMark: false
                    customDisplayFunction: (v) => String(v)
                    typedCheck: (text) => wholeNumberRefusal(text, "shift in ticks")

                    QarnToolTip {
                        objectName: "inShiftToolTip"
                        delay: 500
                        text: panel.shiftText(inShiftSlider.value)
                        visible: inShiftSlider.hovered || inShiftSlider.activeFocus
                    }
                }
                Text {
                    objectName: "outShiftCaption"
                    Layout.topMargin: 10
                    visible: panel.hasDuration
                    text: "Out Microshift"
                    font: theme.default_font
                    color: theme.default_text_color
                }
                QarnCustomSlider {
                    id: outShiftSlider
                    objectName: "outShiftSlider"
                    Layout.preferredWidth: 150
                    visible: panel.hasDuration
                    from: panel.outMinMicroshift
                    to: panel.outMaxMicroshift
                    value: 0
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    showZeroMark: false
                    customDisplayFunction: (v) => String(v)
                    typedCheck: (text) => wholeNumberRefusal(text, "shift in ticks")
                }
            }
        }

        FlatButton {
            objectName: "selectAllButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 130
            Layout.preferredHeight: 30
            visible: panel.showSelectAll
            text: "Select All"
            onClicked: panel.selectAll()
        }
    }
}
