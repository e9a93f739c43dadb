/*
 * Hands the panels' texts, rules and colours to QML by converting arguments to UTF-8, calling the
 * free functions of the panel headers and converting the results back. Lists of structs become
 * lists of maps, whose keys are the names the views read. The one stored value is the version
 * line, made in the constructor; the other answers are worked out on each call.
 */
#include "panels/panel_texts.h"

#include "engine/support_values.h"
#include "panels/join_panel_text.h"
#include "panels/join_steps.h"
#include "panels/link_panel_text.h"
#include "platform/user_defaults.h"

#include <QVariantMap>

namespace velvane::panels {
namespace {

// Takes a view so that text constants and returned std::strings both fit. The characters are
// copied before a temporary argument ends.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

PanelTexts::PanelTexts(QObject* parent) : QObject(parent) {
    // Built once per object, which suits its CONSTANT property: QML is not told of later changes.
    versionLine_ = qs(joinPanelVersionLine(engine::buildBundleInfo()));
}

QVariantList PanelTexts::joinSteps(const QString& joinCode) {
    QVariantList steps;
    // The code only decides which steps come back; its text is not passed on to hostJoinSteps.
    for (const HostJoinStep& step : hostJoinSteps(panels::showsJoinCode(utf8(joinCode)))) {
        // The keys are a contract with the QML side: renaming one here makes the views read
        // undefined.
        steps.append(QVariantMap{{QStringLiteral("number"), step.id},
                                 {QStringLiteral("title"), qs(step.title)},
                                 {QStringLiteral("detail"), qs(step.detail)}});
    }
    return steps;
}

QString PanelTexts::howToJoin() { return qs(kHowToJoin); }
QString PanelTexts::installLine() { return qs(kInstallLine); }
QString PanelTexts::qrUnavailable() { return qs(kQrUnavailable); }
QString PanelTexts::joinCodeTitle() { return qs(kJoinCodeTitle); }
QString PanelTexts::clickToCopy() { return qs(kClickToCopy); }
QString PanelTexts::joinCodeAdvice() { return qs(kJoinCodeAdvice); }
// The namespace is spelled out where a member has the same name as the free function, because
// inside the class the member hides it.
QString PanelTexts::protocolLine() { return qs(panels::protocolLine()); }
QString PanelTexts::subnetWarning() { return qs(kSubnetWarning); }
QString PanelTexts::connectionLogTitle() { return qs(kConnectionLogTitle); }
QString PanelTexts::connectionLogName() { return qs(kConnectionLogName); }
QString PanelTexts::copyLog() { return qs(kCopyLog); }
QString PanelTexts::retry() { return qs(kRetry); }

QString PanelTexts::storeLink() {
    // Offered as a call rather than a CONSTANT property because the settings behind it can change.
    // qrBlocks takes the link as an argument and does not read it again.
    return qs(engine::guestDownloadURL(engine::currentProcessEnvironment(), platform::UserDefaults::standard()));
}

QVariantList PanelTexts::qrBlocks(const QString& storeLink, const QString& joinPayload) {
    QVariantList blocks;
    // Both converted arguments are temporaries that may end before the loop body runs, so a block
    // must not hold a view into them.
    for (const JoinQrBlock& block : joinQrBlocks(utf8(storeLink), utf8(joinPayload))) {
        blocks.append(QVariantMap{{QStringLiteral("text"), qs(block.text)},
                                  {QStringLiteral("side"), block.side},
                                  {QStringLiteral("accessibleName"), qs(block.accessibleName)},
                                  {QStringLiteral("caption"), qs(block.caption)}});
    }
    return blocks;
}

QString PanelTexts::partyName(const QString& name) { return qs(shownPartyName(utf8(name))); }
bool PanelTexts::showsJoinCode(const QString& joinCode) { return panels::showsJoinCode(utf8(joinCode)); }
QString PanelTexts::shownJoinCode(const QString& joinCode) { return qs(panels::shownJoinCode(utf8(joinCode))); }
QString PanelTexts::joinCodeAccessibleName(const QString& joinCode) {
    return qs(panels::joinCodeAccessibleName(utf8(joinCode)));
}
QString PanelTexts::copyCaption(bool copied) { return qs(panels::copyCaption(copied)); }

QColor PanelTexts::qualityColour(const QString& quality) {
    // The fallback is applied before the colour is looked up, so an unknown name gets exactly the
    // colour of ok and the dot is never without one.
    const Rgb rgb = qualityDotColour(qualityFromName(utf8(quality)).value_or(network::GuestSignalQuality::ok));
    return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green), static_cast<float>(rgb.blue));
}

bool PanelTexts::showsSubnetWarning(bool warnSubnet, bool differentSubnet) {
    // Both functions take the same two bools, so without the qualifier this would call itself
    // endlessly.
    return panels::showsSubnetWarning(warnSubnet, differentSubnet);
}

QString PanelTexts::connectionLogShown(const QString& logText) { return qs(connectionLogShownText(utf8(logText))); }

}  // namespace velvane::panels
