pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Velvane.Panels as P

// An engine's connection log with Copy and Retry, the line the DJ side shows while it retries,
// and a hint, each only when there is one. Plain inputs; Retry is the owner's (retryRequested).
// The log is drawn from `lines`, one selectable row per line, built only while in view: a log
// full of names in many scripts costs the window no more than the lines it shows. Copy takes
// `logText`, the whole log as one text.
Rectangle {
    id: panel
    objectName: "connectionLogPanel"

    property string logText: ""
    // The log's lines, oldest first: a list model with the role `line` (a line's text).
    required property P.KeyedListModel lines
    readonly property int lineCount: panel.lines.count
    property string hint: ""
    property string retryingCopy: ""
    signal retryRequested()

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 28
    radius: 16
    color: Qt.rgba(0, 0, 0, 0.22)
    Accessible.role: Accessible.Grouping
    Accessible.name: P.PanelTexts.connectionLogName

    Column {
        id: column
        x: 14
        y: 14
        width: panel.width - 28
        spacing: 8

        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, copyButton.implicitHeight)

            P.Caption {
                id: title
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                label: true
                text: P.PanelTexts.connectionLogTitle
                elide: Text.ElideNone
                font.letterSpacing: 1.2
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Button {
                    id: copyButton
                    objectName: "connectionLogCopy"
                    text: P.PanelTexts.copyLog
                    Accessible.name: text
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 5
                    bottomPadding: 5
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.Bold
                    contentItem: Text {
                        text: copyButton.text
                        textFormat: Text.PlainText
                        font: copyButton.font
                        color: "white"
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: Qt.rgba(1, 1, 1, 0.12)
                        // Apart from the pill: a border on its own edge only tints it.
                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: height / 2
                            color: "transparent"
                            border.color: P.FocusRing.colourFor(copyButton, copyButton.visualFocus, P.FocusRing.revision)
                            border.width: 2
                            visible: copyButton.visualFocus
                        }
                    }
                    onClicked: P.Clipboard.setText(P.PanelTexts.connectionLogShown(panel.logText))
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }

                Button {
                    id: retryButton
                    objectName: "connectionLogRetry"
                    text: P.PanelTexts.retry
                    Accessible.name: text
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 5
                    bottomPadding: 5
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption
                    font.weight: Font.Black
                    contentItem: Text {
                        text: retryButton.text
                        textFormat: Text.PlainText
                        font: retryButton.font
                        color: "black"
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: "white"
                        // Apart from the pill: a border on its own edge only tints it.
                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: height / 2
                            color: "transparent"
                            border.color: P.FocusRing.colourFor(retryButton, retryButton.visualFocus, P.FocusRing.revision)
                            border.width: 2
                            visible: retryButton.visualFocus
                        }
                    }
                    onClicked: panel.retryRequested()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }
        }

        P.BodyText {
            objectName: "connectionLogRetrying"
            width: parent.width
            visible: panel.retryingCopy.length > 0
            text: panel.retryingCopy
            elide: Text.ElideNone
            color: P.Palette.yellow
            font.pixelSize: P.Typo.callout
            font.weight: Font.Bold
        }

        P.Caption {
            objectName: "connectionLogHint"
            width: parent.width
            visible: panel.hint.length > 0
            text: panel.hint
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            color: P.Palette.yellow
            font.weight: Font.DemiBold
        }

        ListView {
            id: logArea
            objectName: "connectionLogArea"
            visible: panel.lineCount > 0
            width: parent.width
            height: Math.min(140, Math.max(72, contentHeight))
            model: panel.lines
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Opens at the newest lines and follows new ones while the reader is at the end; a
            // reader who scrolled back keeps the place.
            property bool followsNewest: true
            onContentYChanged: logArea.followsNewest = logArea.atYEnd
            onCountChanged: toNewest.restart()
            onHeightChanged: toNewest.restart()
            Component.onCompleted: toNewest.restart()
            // Once the lines are laid out.
            Timer {
                id: toNewest
                interval: 0
                onTriggered: if (logArea.followsNewest) logArea.positionViewAtEnd()
            }
            ScrollBar.vertical: ScrollBar {
                policy: logArea.contentHeight > logArea.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }

            delegate: TextEdit {
                id: logLine
                required property string line
                required property int index
                objectName: "connectionLogLine" + logLine.index
                width: logArea.width
                text: logLine.line
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: "white"
                opacity: 0.78
                selectionColor: P.Palette.yellow
                selectedTextColor: P.Palette.yellowInk
                font.family: "monospace"
                font.pixelSize: 11
                font.weight: Font.Medium
            }
        }

        TextEdit {
            objectName: "connectionLogText"
            visible: panel.lineCount === 0
            width: parent.width
            height: 72
            text: P.PanelTexts.connectionLogShown("")
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            color: "white"
            opacity: 0.78
            selectionColor: P.Palette.yellow
            selectedTextColor: P.Palette.yellowInk
            font.family: "monospace"
            font.pixelSize: 11
            font.weight: Font.Medium
        }
    }
}
