import QtQuick
import QtQuick.Controls
import QtQuick.Window
import com.qarnstudio.qarn_ui

// The show's score, one or two pages at a time, with page turns and zoom. The
// controller gives it one image URL per page (decoded only when shown) and sets
// currentIndex when the music reaches a new page; turning a page here emits
// pageChanged with the page's number (1 for the first), which moves the player.
Rectangle {
    id: root

    QarnTheme { id: theme }

    property var imageListModel: null
    property int currentIndex: 0
    property bool twoUpMode: false
    readonly property var imageList: imageListModel ? imageListModel : []
    readonly property int pageCount: imageList.length
    // No score, or one without pages: nothing to turn or zoom.
    readonly property bool hasPages: pageCount > 0
    readonly property string currentImage1: twoUpMode ? pageUrl(currentIndex % 2 === 0 ? currentIndex - 1 : currentIndex)
                                                      : pageUrl(currentIndex)
    readonly property string currentImage2: twoUpMode ? pageUrl(currentIndex + (currentIndex % 2)) : ""
    // Two pages side by side meet in the middle; a page without its partner (the first
    // page, a last page) stands alone in the middle, as one page does, so that a zoom
    // about the middle of the view keeps it in view.
    readonly property bool pairShown: twoUpMode && currentImage1 !== "" && currentImage2 !== ""
    readonly property bool loneRight: twoUpMode && currentImage1 === "" && currentImage2 !== ""
    readonly property real zoom: zoomSlider.value

    signal pageChanged(int value)

    function pageUrl(index) {
        return index >= 0 && index < pageCount ? imageList[index] : ""
    }
    function step() { return twoUpMode ? 2 : 1 }
    function previousPage() {
        currentIndex = Math.max(0, currentIndex - step())
        pageChanged(currentIndex + 1)
    }
    function nextPage() {
        if (!hasPages)
            return
        currentIndex = Math.min(pageCount - 1, currentIndex + step())
        pageChanged(currentIndex + 1)
    }

    color: theme.dark_background_color

    // One side of the view: the page shown and a hidden one that the next page loads
    // into, swapped in when it is ready, so the old page stays until then. Pages are
    // decoded at about the size they are shown at (device pixels, in steps of 256), so
    // a page costs memory for what is seen, and a zoom reloads only when it grows much.
    component PageSide: Item {
        id: side
        property string source: ""
        property int alignment: Image.AlignHCenter
        property bool useFirst: true
        readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        readonly property size wantedSize: width > 0 && height > 0
            ? Qt.size(Math.ceil(width * pixelRatio / 256) * 256, Math.ceil(height * pixelRatio / 256) * 256)
            : Qt.size(0, 0)
        readonly property Image shown: useFirst ? first : second
        readonly property Image loading: useFirst ? second : first
        // What each image was asked for (an Image reports its loaded size, not the request).
        property size shownSize: Qt.size(0, 0)
        property size loadingSize: Qt.size(0, 0)

        clip: true
        onSourceChanged: request()
        onWantedSizeChanged: request()
        function sameSize(a, b) { return a.width === b.width && a.height === b.height }
        function request() {
            if (source === "") {
                first.source = ""
                second.source = ""
                return
            }
            if (shown.source.toString() === source && sameSize(shownSize, wantedSize))
                return
            loadingSize = wantedSize
            loading.sourceSize = wantedSize
            loading.source = source
            if (loading.status === Image.Ready)
                swapWhenReady(loading)
        }
        function swapWhenReady(image) {
            if (image === side.loading && image.status === Image.Ready && image.source.toString() === side.source
                    && sameSize(side.loadingSize, side.wantedSize)) {
                side.shownSize = side.loadingSize
                side.useFirst = !side.useFirst
                // The page no longer shown lets its pixels go.
                side.loading.source = ""
            }
        }
        Image {
            id: first
            objectName: "pageImageA"
            anchors.fill: parent
            visible: side.useFirst && side.source !== ""
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: side.alignment
            asynchronous: true
            cache: false
            smooth: true
            mipmap: true
            onStatusChanged: side.swapWhenReady(first)
        }
        Image {
            id: second
            objectName: "pageImageB"
            anchors.fill: parent
            visible: !side.useFirst && side.source !== ""
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: side.alignment
            asynchronous: true
            cache: false
            smooth: true
            mipmap: true
            onStatusChanged: side.swapWhenReady(second)
        }
    }

    Item {
        id: frame
        anchors.fill: parent
        anchors.margins: 5

        Flickable {
            id: flick
            objectName: "scoreFlickable"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: controls.top
            anchors.bottomMargin: 5
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.horizontal: ScrollBar { objectName: "scoreHorizontalBar"; policy: ScrollBar.AsNeeded }
            ScrollBar.vertical: ScrollBar { objectName: "scoreVerticalBar"; policy: ScrollBar.AsNeeded }

            // The content is the view times the zoom, the page centred in it. The size and
            // the position are set together, so that the point in the middle of the view
            // stays there through a zoom or a resize: the page never leaves the view.
            function fitContent() {
                const middleX = contentWidth > 0 ? (contentX + width / 2) / contentWidth : 0.5
                const middleY = contentHeight > 0 ? (contentY + height / 2) / contentHeight : 0.5
                contentWidth = width * root.zoom
                contentHeight = height * root.zoom
                contentX = Math.max(0, Math.min(contentWidth - width, middleX * contentWidth - width / 2))
                contentY = Math.max(0, Math.min(contentHeight - height, middleY * contentHeight - height / 2))
            }
            onWidthChanged: fitContent()
            onHeightChanged: fitContent()
            Connections {
                target: root
                function onZoomChanged() { flick.fitContent() }
            }

            Item {
                width: flick.contentWidth
                height: flick.contentHeight
                PageSide {
                    id: leftSide
                    objectName: "scoreLeftPage"
                    visible: !root.loneRight
                    width: root.loneRight ? 0 : root.pairShown ? parent.width / 2 : parent.width
                    height: parent.height
                    alignment: root.pairShown ? Image.AlignRight : Image.AlignHCenter
                    source: root.currentImage1
                }
                PageSide {
                    id: rightSide
                    objectName: "scoreRightPage"
                    x: root.loneRight ? 0 : leftSide.width
                    visible: root.pairShown || root.loneRight
                    width: root.loneRight ? parent.width : root.pairShown ? parent.width / 2 : 0
                    height: parent.height
                    alignment: root.loneRight ? Image.AlignHCenter : Image.AlignLeft
                    source: root.currentImage2
                }
            }
        }

        Row {
            id: controls
            anchors.bottom: pageLine.top
            anchors.bottomMargin: 4
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            FlatButton {
                objectName: "scorePreviousButton"
                text: "Previous"
                enabled: root.hasPages
                onClicked: root.previousPage()
            }
            FlatButton {
                objectName: "scoreNextButton"
                text: "Next"
                enabled: root.hasPages
                onClicked: root.nextPage()
            }
            FlatButton {
                objectName: "scoreTwoUpButton"
                text: root.twoUpMode ? "Single Page" : "Double Page"
                enabled: root.hasPages
                onClicked: root.twoUpMode = !root.twoUpMode
            }
            Text {
                objectName: "scoreZoomLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: "Zoom " + Math.round(zoomSlider.value * 100) + "%"
                color: root.hasPages ? "white" : "grey"
                font: theme.default_font
            }
            Slider {
                id: zoomSlider
                objectName: "scoreZoomSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                height: 25
                from: 1.0
                to: 3.0
                stepSize: 0.01
                value: 1.0
                enabled: root.hasPages
            }
        }

        // The page line's place under the controls.
        Item {
            id: pageLine
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: pageText.height
        }
        // "Page n of m" on the page line; "No Score" in the middle of the empty view.
        Text {
            id: pageText
            objectName: "scorePageText"
            x: (parent.width - width) / 2
            y: root.hasPages ? pageLine.y : flick.y + (flick.height - height) / 2
            color: "white"
            font: theme.default_font
            horizontalAlignment: Text.AlignHCenter
            text: root.hasPages ? "Page " + (root.currentIndex + 1) + " of " + root.pageCount : "No Score"
        }
    }
}
