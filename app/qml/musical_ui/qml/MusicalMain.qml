import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.qarnstudio.qarn_ui

// The main window: menu and tabs, transport and status banner, and the music-edit page
// (timeline over the edit panel) or the score. It never closes itself: the application
// decides on a close request.
ApplicationWindow {
    id: window

    QarnTheme { id: theme }

    property alias key: banner.key
    property alias tempo: banner.tempo
    property alias meter: banner.meter
    property alias transpose: banner.transpose
    property alias tempoScale: banner.tempoScale
    property alias beat: banner.beat
    property alias measure: banner.measure
    property alias songTitle: banner.songTitle
    property alias flowControlLabel: banner.flowControlLabel
    property alias flowControlValue: banner.flowControlValue
    property alias flowControlBackgroundColor: banner.flowControlBackgroundColor
    property alias volumeLevelPercent: banner.volumeLevelPercent
    property alias highlightContinueButton: playControl.highlightContinueButton
    property url albumArtImageUrl: ""
    property bool showAlbumArtImage: false
    property alias cornerLogoSource: logo.source
    property bool showFade: true
    property bool showScore: false
    property bool showMixer: false
    property bool oscEnable: true
    property bool sfxEnable: false
    property int marginSize: 15
    // What start-up found wrong (no show, no MIDI device); empty when all is well.
    property string statusText: ""

    property alias statusBannerControl: banner
    property alias menu: menu
    property alias aboutWindow: menu.aboutWindow
    property alias albumArtImageControl: banner.albumArtImageControl
    property alias editPanelControl: editPanel
    property alias mixerControl: editPanel.mixer
    property alias timelineControl: timelineEditPanel.timeline
    property alias timelineEditControl: timelineEditPanel
    property alias scoreControl: scoreView

    signal play()
    signal stop()
    signal pause()
    signal fade(int fadeTimeMs)
    signal continueFlow()
    signal nextSong()
    signal prevSong()
    signal jumpToBar(string barNum)
    signal changelogManagerOpened()
    signal outputPathsOpened()
    signal getLatestLogClicked()
    signal caesuraButtonPressed(int start)
    signal markerButtonPressed(int start)
    signal oscButtonPressed(int start)
    signal primarySFXButtonPressed(int start)
    signal skipButtonPressed(int start, int end)
    signal vampButtonPressed(int start, int end)
    signal cutButtonPressed(int start, int end)
    signal transposeButtonPressed(int start, int end)
    signal tempoButtonPressed(int start, int end)
    signal repeatButtonPressed(int start, int end)
    signal clickButtonPressed(int start, int end)
    signal ambientSFXButtonPressed(int start, int end)
    signal songIndexChanged(int index)

    // Driven by the controller.
    signal playStarted()
    signal stopped()
    signal paused()
    signal fading()
    signal jumpToBarResult(bool success)
    signal setAdminPermission(bool admin)

    title: "Corvane"
    visible: true
    minimumWidth: 1366
    minimumHeight: 768
    width: 1366
    height: 768
    color: theme.default_bg_color

    onClosing: (close) => { close.accepted = false }

    onPaused: {
        playControl.pauseToggled = true
        playControl.fadeEnabled = false
    }
    onPlayStarted: {
        playControl.stopToggled = true
        playControl.pauseEnabled = true
        playControl.pauseToggled = false
        playControl.fadeEnabled = true
    }
    onStopped: {
        playControl.stopToggled = false
        playControl.pauseToggled = false
        playControl.pauseEnabled = false
        playControl.fadeEnabled = false
    }
    onFading: {
        playControl.stopToggled = true
        playControl.pauseEnabled = true
        playControl.pauseToggled = false
        playControl.fadeEnabled = false
    }
    onJumpToBarResult: (success) => jumpToBarPopup.result(success)
    onSetAdminPermission: (admin) => {
        editPanel.setAdminPermission(admin)
        menu.setAdminPermission(admin)
    }

    // The selection in ticks. Its ends are view units (the song's, at every zoom), with
    // the ticks the tools open on beside them; only the playhead's pixel position depends
    // on the zoom.
    function setSelectionStart(tickValue) {
        timelineControl.selectionStart = timelineControl.unitsOf(tickValue)
        timelineControl.selectionStartTick = tickValue
    }
    function setSelectionEnd(tickValue) {
        timelineControl.selectionEnd = timelineControl.unitsOf(tickValue)
        timelineControl.selectionEndTick = tickValue
        timelineControl.selectionActive = true
    }
    function getSelectionStart() {
        return timelineControl.selectionTick(timelineControl.selectionStart, timelineControl.selectionStartTick)
    }
    function getSelectionEnd() {
        return timelineControl.selectionTick(timelineControl.selectionEnd, timelineControl.selectionEndTick)
    }
    function startJumpToBar() { jumpToBarPopup.open() }

    // The start and end of an edit button: the selection when there is one, else the playhead.
    function editRange() {
        if (timelineControl.selectionActive)
            return [getSelectionStart(), getSelectionEnd()]
        const at = timelineControl.calculateScaledPosition(timelineControl.playheadItem.x)
        return [at, at]
    }

    // A key goes first to the control that has the focus (a button takes Space and Return,
    // a slider its arrows, an open menu or popup every key: they lie in the overlay, out of
    // this path), and reaches the window's keys (the transport, markers, bars, zoom, delete)
    // only when no control took it: the window's items hand it here. The window's
    // shortcuts with Ctrl come first, as shortcuts do.
    // Escape that no control took gives the keys back to the window, so that Space plays
    // again after the keyboard was on a button. While a menu or popup is open, no key of
    // the window's acts behind it, wherever the focus went.
    function routeKey(event) {
        if (menu.dropDown.opened || menu.aboutWindow.popup.opened || jumpToBarPopup.popup.opened) {
            event.accepted = menu.plainKeyName(event) !== ""
        } else if (menu.takeKey(event)) {
            event.accepted = true
        } else if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier && !keys.activeFocus) {
            keys.forceActiveFocus()
            event.accepted = true
        } else if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier && timelineControl.selectionActive) {
            // With the keys already the window's, Escape lets go of the selection.
            timelineControl.clearSelection()
            event.accepted = true
        }
    }

    // Alt pressed and let go alone (the controller watches the window for it): the menu
    // as F10 opens it, or closed again (an open menu closes itself on the press). Nothing
    // while another popup of the window has the keys (its items lie in the overlay).
    property bool menuOpenAtAlt: false
    function altPressed() { menuOpenAtAlt = menu.dropDown.visible }
    function altAlone() {
        if (menuOpenAtAlt || menu.dropDown.visible) {
            menu.dropDown.close()
            return
        }
        if (menu.aboutWindow.popup.opened || jumpToBarPopup.popup.opened)
            return
        if (activeFocusItem && inOverlay(activeFocusItem))
            return
        menu.openFromKeyboard()
    }

    // A menu or popup that closes (the menu's entries, the jump to a bar) leaves the focus
    // with the window itself, as does a control that had it and went (hidden with its
    // page); there no key is handed on. The control that had the focus before takes it
    // back while it can, else the keys item takes it.
    property Item focusBeforePopup: null
    function inOverlay(item) {
        for (let up = item; up; up = up.parent) {
            if (up === Overlay.overlay)
                return true
        }
        return false
    }
    onActiveFocusItemChanged: {
        const item = activeFocusItem
        if (item === null)
            return
        // Only a popup that closed gives the focus back: a control that lost it otherwise
        // may be on its way out (a song change rebuilds the mixer's rows), and the focus
        // must never go back into a control being destroyed.
        const fromPopup = focusWasInPopup
        focusWasInPopup = inOverlay(item)
        if (item === contentItem || item === contentItem.parent) {
            const back = focusBeforePopup
            // A control that disabled itself (Undo at the history's start, Pause greyed by
            // Stop) keeps its place in the Tab order: the keyboard passes on to the next
            // control as in every window (qarn::qt::InstallControlKeys), not to the window.
            if (!fromPopup && back && back !== item && back.visible && !back.enabled && back.Window.window === window)
                return
            if (fromPopup && back && back !== item && back.visible && back.enabled && back.Window.window === window)
                back.forceActiveFocus(Qt.PopupFocusReason)
            else
                keys.forceActiveFocus()
        } else if (!inOverlay(item)) {
            focusBeforePopup = item
        }
    }
    // Whether the focus was in a popup (in the overlay) before it went where it is now.
    property bool focusWasInPopup: false

    // Holds the focus while no control has it.
    Item {
        id: keys
        objectName: "keys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => window.routeKey(event)
    }

    ResponsiveMenu {
        id: menu
        objectName: "menu"
        x: 10
        y: 10
        rootWindow: window
        onJumpToBarStart: jumpToBarPopup.open()
        onChangelogManagerOpened: window.changelogManagerOpened()
        onOutputPaths: window.outputPathsOpened()
        onGetLatestLogClicked: window.getLatestLogClicked()
    }

    CustomTabBar {
        id: tabs
        objectName: "tabs"
        anchors.left: menu.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        y: 5
        currentIndex: 0
        Keys.onPressed: (event) => window.routeKey(event)
        CustomTabButton { objectName: "musicEditTab"; text: "Music Edit"; font: theme.default_font }
        CustomTabButton { objectName: "scoreTab"; text: "Score"; font: theme.default_font; visible: window.showScore; width: visible ? implicitWidth : 0 }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: tabs.y + tabs.height + 25
        spacing: 0
        Keys.onPressed: (event) => window.routeKey(event)

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 100
            Layout.leftMargin: window.marginSize
            Layout.rightMargin: window.marginSize
            spacing: 15

            PlayControl {
                id: playControl
                objectName: "playControl"
                showFade: window.showFade
                onPlay: window.play()
                onStop: window.stop()
                onPause: window.pause()
                onFade: (ms) => window.fade(ms)
                onContinueFlow: window.continueFlow()
                onNextSong: window.nextSong()
                onPrevSong: window.prevSong()
            }
            ShowStatusBanner {
                id: banner
                objectName: "statusBanner"
                Layout.fillWidth: true
                Layout.preferredHeight: 75
                showAlbumArt: window.showAlbumArtImage
                albumArtSource: window.albumArtImageUrl
                onBarBeatClicked: jumpToBarPopup.open()
            }
            Image {
                id: logo
                objectName: "cornerLogo"
                Layout.preferredHeight: 80
                Layout.preferredWidth: 80
                fillMode: Image.PreserveAspectFit
                source: "qrc:/images/qarn_flat_logo.png"
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            ColumnLayout {
                spacing: 1
                TimelineEditPanel {
                    id: timelineEditPanel
                    objectName: "timelineEditPanel"
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    sfxEnable: window.sfxEnable
                    oscEnable: window.oscEnable
                }
                EditPanel {
                    id: editPanel
                    objectName: "editPanel"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: 2
                    showMixer: window.showMixer
                    oscEnable: window.oscEnable
                    sfxEnable: window.sfxEnable
                    onCaesuraButtonPressed: window.caesuraButtonPressed(window.editRange()[0])
                    onMarkerButtonPressed: window.markerButtonPressed(window.editRange()[0])
                    onOscButtonPressed: window.oscButtonPressed(window.editRange()[0])
                    onPrimarySFXButtonPressed: window.primarySFXButtonPressed(window.editRange()[0])
                    onSkipButtonPressed: { const r = window.editRange(); window.skipButtonPressed(r[0], r[1]) }
                    onVampButtonPressed: { const r = window.editRange(); window.vampButtonPressed(r[0], r[1]) }
                    onCutButtonPressed: { const r = window.editRange(); window.cutButtonPressed(r[0], r[1]) }
                    onTransposeButtonPressed: { const r = window.editRange(); window.transposeButtonPressed(r[0], r[1]) }
                    onTempoButtonPressed: { const r = window.editRange(); window.tempoButtonPressed(r[0], r[1]) }
                    onRepeatButtonPressed: { const r = window.editRange(); window.repeatButtonPressed(r[0], r[1]) }
                    onClickButtonPressed: { const r = window.editRange(); window.clickButtonPressed(r[0], r[1]) }
                    onAmbientSFXButtonPressed: { const r = window.editRange(); window.ambientSFXButtonPressed(r[0], r[1]) }
                    onSongIndexChanged: window.songIndexChanged(editPanel.songListControl.currentIndex)
                }
            }
            ScoreView {
                id: scoreView
                objectName: "scoreView"
            }
        }

        Rectangle {
            objectName: "statusLine"
            Layout.fillWidth: true
            Layout.preferredHeight: statusLabel.contentHeight + 8
            visible: window.statusText !== ""
            color: theme.light_background_color
            Text {
                id: statusLabel
                objectName: "statusText"
                anchors.verticalCenter: parent.verticalCenter
                x: window.marginSize
                // A long notice wraps within the window, so its end (often what to do) is seen.
                width: parent.width - 2 * window.marginSize
                wrapMode: Text.Wrap
                text: window.statusText
                color: "#FFD700"
                font: theme.small_font
            }
        }
    }

    JumpToBar {
        id: jumpToBarPopup
        objectName: "jumpToBar"
        rootWindow: window
        onOk: window.jumpToBar(jumpToBarPopup.barNum)
    }
}
