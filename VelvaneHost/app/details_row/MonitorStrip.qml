pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Velvane as V
import Velvane.Panels as P

// The headphone monitor strip, shown while the monitor is in use, one row: "MONITOR", then per
// channel its name in its colour with the monitor, mute and solo buttons, and the
// measured headphone delay at the trailing end (two lines at most). Every button is one engine
// operation; none of them affects the guests.
P.Card {
    id: strip
    objectName: "monitorStrip"

    required property V.HostDetailsRowModel details

    implicitWidth: row.implicitWidth + 2 * strip.padding
    radius: 16
    padding: 14
    verticalPadding: 10
    Accessible.role: Accessible.Grouping
    Accessible.name: "Monitor strip"

    RowLayout {
        id: row
        Layout.fillWidth: true
        spacing: 14

        P.Caption {
            label: true
            text: "MONITOR"
            font.letterSpacing: 1.4
        }

        Repeater {
            model: strip.details.monitorChannels
            delegate: RowLayout {
                id: group
                required property int channel
                required property string channelName
                required property bool monitored
                required property string blockedReason
                required property bool muted
                required property bool soloed
                objectName: "monitorGroup" + group.channel
                spacing: 6

                P.Caption {
                    objectName: "monitorChannelName" + group.channel
                    text: group.channelName
                    color: group.channel === 1 ? P.Palette.channelGreen
                         : group.channel === 2 ? P.Palette.channelBlue : P.Palette.channelRed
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

        P.Caption {
            objectName: "monitorDelayLine"
            Layout.fillWidth: true
            text: strip.details.delayLine
            color: "white"
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            maximumLineCount: 2
            font.weight: Font.DemiBold
        }
    }
}
