import QtQuick
import com.qarnstudio.qarn_ui

// The show's score, page by page.
Rectangle {
    id: root

    QarnTheme { id: theme }

    property int pageNumber: 0

    color: theme.dark_background_color
    Text {
        anchors.centerIn: parent
        objectName: "scorePageText"
        text: root.pageNumber > 0 ? "Score, page " + root.pageNumber : "Score"
        color: theme.dim_text_color
        font: theme.default_font
    }
}
