import QtQuick
import QtQuick.Layouts
import Velvane.Panels as P

// The headphone monitor strip, shown while the monitor is in use: "MONITOR", then per channel
// its name in its colour with the monitor, mute and solo buttons, and the measured headphone
// delay at the trailing end (two lines at most). Every button is one engine operation; none of
// them affects the guests.
Rectangle {
    id: strip
    objectName: "monitorStrip"

    property var details: null
    readonly property var channelColours: [P.Palette.channelRed, P.Palette.channelGreen, P.Palette.channelBlue]

    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 20
    radius: 16
    color: P.Palette.panel
    Accessible.role: Accessible.Grouping
    Accessible.name: "Monitor strip"

    RowLayout {
        id: row
        x: 14
        y: 10
        width: strip.width - 28
        spacing: 14

        Text {
            text: "MONITOR"
            textFormat: Text.PlainText
            color: "white"
            opacity: 0.55
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.Black
            font.letterSpacing: 1.4
        }

        Repeater {
            model: strip.details ? strip.details.monitorChannels : null
            delegate: RowLayout {
                id: group
                required property int channel
                required property string channelName
                required property bool monitored
                required property string blockedReason
                required property bool muted
                required property bool soloed
                objectName: "monitorGroup" + channel
                spacing: 6

                Text {
                    objectName: "monitorChannelName" + group.channel
                    text: group.channelName
                    textFormat: Text.PlainText
                    color: strip.channelColours[group.channel] || "white"
                    font.family: P.Typo.family
                    font.pixelSize: P.Typo.caption2
                    font.weight: Font.Black
                }
                P.MonitorButton {
                    channel: group.channel
                    active: group.monitored
                    blockedReason: group.blockedReason
                    onToggled: strip.details.toggleMonitor(group.channel)
                }
                P.MonitorMuteButton {
                    channel: group.channel
                    active: group.muted
                    onToggled: strip.details.toggleMonitorMute(group.channel)
                }
                P.MonitorSoloButton {
                    channel: group.channel
                    active: group.soloed
                    onToggled: strip.details.toggleMonitorSolo(group.channel)
                }
            }
        }

        Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }

        Text {
            objectName: "monitorDelayLine"
            Layout.fillWidth: true
            text: strip.details ? strip.details.delayLine : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            maximumLineCount: 2
            color: "white"
            font.family: P.Typo.family
            font.pixelSize: P.Typo.caption
            font.weight: Font.DemiBold
        }
    }
}
