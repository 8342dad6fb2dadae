import QtQuick
import QtQuick.Controls

// The slider on the volume scale: 25 × ln(value) decibels, 1.0 is 0 dB, from -80 dB.
QarnCustomSlider {
    id: control

    sliderStep: 0.01
    from: 0.04076220398
    to: 1.0
    showZeroMark: true
    zeroMark: 0.7866278611
    customDisplayFunction: function(v) { return (25 * Math.log(v)).toFixed(3) }
    customInvertFunction: function(text) { return Math.exp(parseFloat(text) / 25) }
    valueName: "Volume in dB"

    property alias toolTip: tip

    QarnToolTip {
        id: tip
        visible: control.hovered || control.activeFocus
        text: "Value: " + (25 * Math.log(control.value)).toFixed(1) + " dB"
    }
}
