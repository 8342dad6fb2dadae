import QtQuick
import QtTest
import com.qarnstudio.qarn_ui
import "helpers.js" as Helpers

TestCase {
    id: testCase
    name: "Module"
    width: 400
    height: 400
    when: windowShown

    QarnTheme { id: theme }

    function test_every_type_instantiates_data() {
        return ["QarnTheme", "BasicBevel", "CustomBevel", "RecessedBevel", "FocusHighlight", "FocusRing", "QarnToolTip",
                "FlatButton", "BubbleButton", "BubbleButtonBar", "GraphicButton", "CustomCheckbox",
                "CustomTextInput", "CustomSpinBox", "CustomComboBox", "QarnCustomSlider",
                "QarnCustomVolumeSlider", "QarnCustomDial", "CustomTabBar", "CustomTabButton",
                "ModeTabButton", "TabButtom", "QarnCustomMenu", "QarnCustomMenuSeparator", "QarnMenuItem",
                "CustomContextMenu", "CustomScrollBar", "FlatDialogWindow", "MessageBox", "FlatInputWindow",
                "RecessedTextInput", "RecessedSpinBox", "TextInputControl", "RecessedTextArea",
                "VolumeIndicatorSegmented", "WaitIndicator", "FlatProgressBar", "CustomTwoColumnListView",
                "HeaderLabelDrag", "EditTool", "BarAndBeatPanel", "StandardEditButtons", "EventIdLabel",
                "AboutWindow", "AcknowledgementsWindow", "FileInputControl", "DirectoryInputControl",
                "FileDisplay", "PackageControl", "PackagerWindow"].map(t => ({ tag: t, type: t }))
    }

    function test_every_type_instantiates(data) {
        const object = Qt.createQmlObject("import QtQuick\nimport com.qarnstudio.qarn_ui\n"
                                          + "Rectangle { " + data.type + " {} }", testCase)
        verify(object !== null)
        object.destroy()
    }


    function test_theme_colours_data() {
        return [
            { tag: "default_text_color", expected: [164, 164, 164] },
            { tag: "dim_text_color", expected: [126, 126, 126] },
            { tag: "default_bg_color", expected: [32, 32, 32] },
            { tag: "default_bg_color_popup", expected: [38, 38, 38] },
            { tag: "lighter_bg_color_popup", expected: [46, 46, 46] },
            { tag: "default_bg_unselected_color", expected: [25, 25, 25] },
            { tag: "default_bg_hover_color", expected: [42, 42, 42] },
            { tag: "light_background_color", expected: [27, 27, 27] },
            { tag: "dark_background_color", expected: [27, 27, 27] },
            { tag: "bevel_light_color", expected: [60, 60, 60] },
            { tag: "light_border_color", expected: [60, 60, 60] },
            { tag: "bevel_dark_color", expected: [25, 25, 25] },
            { tag: "default_selected_color_intense", expected: [15, 66, 89] },
            { tag: "default_selected_color_intense_opaque", expected: [38, 165, 222] },
            { tag: "on_indicator_color", expected: [124, 252, 0] },
            { tag: "off_indicator_color", expected: [105, 105, 105] },
        ]
    }

    function test_theme_colours(data) {
        compare(Helpers.rgb(theme[data.tag]), data.expected)
        compare(theme[data.tag].a, 1)
    }

    function test_theme_fonts() {
        compare(theme.default_font.pixelSize, 14)
        compare(theme.small_font.pixelSize, 11)
        compare(theme.heavy_label.bold, true)
        compare(theme.bevel_width, 1)
    }

    function test_theme_is_read_only() {
        let failed = false
        try {
            theme.default_bg_color = "red"
        } catch (e) {
            failed = true
        }
        verify(failed)
        compare(Helpers.rgb(theme.default_bg_color), [32, 32, 32])
    }
}
