/*
 * Translates between QML's values and the listener rules: channel numbers become enumerators,
 * quality words become grades, and the resulting text becomes QString. The helpers at the top do
 * this, and channelOf and qualityOf turn unknown input into a default, so the methods that use
 * them need no error path. Looks with several figures go out as maps, and absent values as an
 * empty string or -1.
 */
#include "panels/listener_texts.h"

#include "panels/listener_rules.h"
#include "panels/palette.h"

#include <QVariantList>

#include <array>

namespace velvane::panels {
namespace {

using protocol::VelvaneChannel;

// Passes the length along because a string_view need not end in a null.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Numbers other than 1 and 2 read as red, including the -1 that stands for no channel.
VelvaneChannel channelOf(int number) {
    switch (number) {
        case 1: return VelvaneChannel::green;
        case 2: return VelvaneChannel::blue;
        default: return VelvaneChannel::red;
    }
}

// A name has to match exactly: "Good" with a capital is unknown and falls back to fair.
engine::GuestSyncQuality qualityOf(const QString& name) {
    return syncQualityFromName(name.toStdString()).value_or(engine::GuestSyncQuality::fair);
}

QColor colour(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

}  // namespace

QString ListenerTexts::waitingForListeners() { return QStringLiteral("Waiting for listeners\u2026"); }
QString ListenerTexts::cardHint() { return qs(kGuestCardHint); }

QColor ListenerTexts::brightColour(int channel) {
    switch (channelOf(channel)) {
        case VelvaneChannel::red: return Palette::channelRed();
        case VelvaneChannel::green: return Palette::channelGreen();
        case VelvaneChannel::blue: return Palette::channelBlue();
    }
    return Palette::channelRed();
}

QColor ListenerTexts::deepColour(int channel) {
    switch (channelOf(channel)) {
        case VelvaneChannel::red: return colour(0.55, 0.05, 0.14);
        case VelvaneChannel::green: return colour(0.04, 0.38, 0.18);
        case VelvaneChannel::blue: return colour(0.08, 0.24, 0.62);
    }
    return colour(0.55, 0.05, 0.14);
}

QColor ListenerTexts::inkOn(int channel) {
    // A channel of -1 is read as red here and so gets white.
    return channelOf(channel) == VelvaneChannel::green ? Palette::greenInk() : QColor(Qt::white);
}

QString ListenerTexts::circleName(int channel, int count, bool selected, bool monitored, bool clickable) {
    return qs(attendanceAccessibilityLabel(channelOf(channel), count, selected, monitored, clickable));
}

QString ListenerTexts::circleHelp(int channel) { return qs(attendanceHelp(channelOf(channel))); }

int ListenerTexts::countOf(const QVariant& counts, int channel) {
    // A variant that cannot be converted gives an empty list, so the range check below answers 0
    // for it.
    const QVariantList list = counts.toList();
    // Checked before at(), which requires an index inside the list; -1 ends here too.
    if (channel < 0 || channel >= list.size()) return 0;
    return list.at(channel).toInt();
}

QVariantMap ListenerTexts::listenDot(double unixMs, bool reduceMotion) {
    const ListenDotLook look = listenDotLook(unixMs, reduceMotion);
    // The keys are the names the views read, so renaming one breaks them without a compile error.
    return {{QStringLiteral("scale"), look.scale}, {QStringLiteral("opacity"), look.opacity}};
}

QColor ListenerTexts::qualityColour(const QString& quality) {
    const Rgb rgb = syncQualityColour(qualityOf(quality));
    return colour(rgb.red, rgb.green, rgb.blue);
}

QString ListenerTexts::qualityWord(const QString& quality) { return qs(engine::label(qualityOf(quality))); }

QString ListenerTexts::cardName(const QString& name, const QString& quality) {
    // The name goes to UTF-8 and back through qs, so letters outside ASCII survive.
    return qs(guestCardAccessibleName(name.toStdString(), qualityOf(quality)));
}

QString ListenerTexts::muteLabel(bool muted) { return qs(guestMuteButton(muted).label); }
double ListenerTexts::muteOpacity(bool muted) { return guestMuteButton(muted).opacity; }

QString ListenerTexts::toggledFlipped(const QString& flipped, const QString& guestId) {
    std::optional<std::string> current;
    // An empty string means no flipped card and becomes nullopt. With "a" flipped, a click on "a"
    // returns "" and a click on "b" returns "b".
    if (!flipped.isEmpty()) current = flipped.toStdString();
    return qs(toggledFlippedGuest(current, guestId.toStdString()).value_or(std::string()));
}

bool ListenerTexts::showsResyncEveryone(bool hasAction, int guestCount) {
    // The panels:: prefix is needed: inside this class the bare name finds the method itself,
    // which would call itself without end.
    return panels::showsResyncEveryone(hasAction, guestCount);
}
// Qualified for the same reason as showsResyncEveryone.
double ListenerTexts::resyncEveryoneOpacity(bool enabled) { return panels::resyncEveryoneOpacity(enabled); }
double ListenerTexts::waitingOpacity(bool live) { return waitingLineOpacity(live); }
QString ListenerTexts::containerName(int channel) { return qs(listenersContainerName(channelOf(channel))); }
int ListenerTexts::gridColumns(double width) { return listenerGridColumns(width); }

QVariantMap ListenerTexts::sectionLook(bool booth, bool live) {
    // `live` changes the result for the channel page alone.
    const ListenerSectionLook look =
        listenerSectionLook(booth ? ListenerSection::booth : ListenerSection::channelPage, live);
    return {{QStringLiteral("headerCaption2"), look.headerInCaption2},
            {QStringLiteral("headerTracking"), look.headerTracking},
            {QStringLiteral("headerOpacity"), look.headerOpacity},
            {QStringLiteral("waitingOpacity"), look.waitingOpacity},
            {QStringLiteral("maxListHeight"), look.maxListHeight.value_or(-1.0)},
            {QStringLiteral("rowSpacing"), look.rowSpacing}};
}

}  // namespace velvane::panels
