/*
 * Adapts calls from QML to the text builders in monitor_texts.h. A call about a channel turns its
 * number into a VelvaneChannel, asks the free function of the matching purpose for the text and
 * converts the UTF-8 result to a QString. No state is kept, so calls may come in any order.
 */
#include "panels/monitor_button_texts.h"

#include "panels/monitor_texts.h"

namespace velvane::panels {
namespace {

VelvaneChannel channelOf(int number) {
    return number == 1 ? VelvaneChannel::green : number == 2 ? VelvaneChannel::blue : VelvaneChannel::red;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

MonitorTexts::MonitorTexts(QObject* parent) : QObject(parent) {}

QString MonitorTexts::channelName(int channel) {
    const auto word = protocol::channelWord(channelOf(channel));
    // The word is copied by its length, so the view needs no terminating zero.
    return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
}

QString MonitorTexts::monitorHelp(int channel, bool active, const QString& blockedReason) {
    // Held in a named string because the optional below carries only a view into it, which has to
    // stay valid until the help text is built.
    const std::string reason = blockedReason.toStdString();
    // An empty reason has to become nullopt here: monitorButtonHelp returns a present reason as it
    // is, so an empty one would give an empty help text.
    return qs(monitorButtonHelp(channelOf(channel), active,
                                reason.empty() ? std::nullopt : std::optional<std::string_view>(reason)));
}
QString MonitorTexts::monitorName(int channel, bool active) {
    return qs(monitorButtonName(channelOf(channel), active));
}
QString MonitorTexts::monitorOnly() { return qs(std::string(kMonitorOnly)); }
QString MonitorTexts::muteHelp(int channel, bool muted) { return qs(monitorMuteHelp(channelOf(channel), muted)); }
QString MonitorTexts::muteName(int channel, bool muted) { return qs(monitorMuteName(channelOf(channel), muted)); }
QString MonitorTexts::soloHelp(int channel, bool soloed) { return qs(monitorSoloHelp(channelOf(channel), soloed)); }
QString MonitorTexts::soloName(int channel, bool soloed) { return qs(monitorSoloName(channelOf(channel), soloed)); }

}  // namespace velvane::panels
