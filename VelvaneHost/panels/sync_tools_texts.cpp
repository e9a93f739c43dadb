/*
 * Hands the sync tools' texts to QML as Qt strings and variant lists. Names coming in are turned
 * into standard strings and parsed into a role or an action; texts going out pass through qs. The
 * methods are static and keep no state, and a name that fails to parse ends in an empty or false
 * result.
 */
#include "panels/sync_tools_texts.h"

#include "panels/sync_tools_rows.h"

#include <QVariantMap>

namespace velvane::panels {
namespace {

// The length is passed explicitly because a string view need not end in a null byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::optional<engine::SyncToolsAction> actionOf(const QString& raw) {
    return engine::syncToolsActionFromRaw(raw.toStdString());
}

}  // namespace

SyncToolsTexts::SyncToolsTexts(QObject* parent) : QObject(parent) {}

QString SyncToolsTexts::panelTitle() { return QStringLiteral("Sync & connection tools"); }
QString SyncToolsTexts::attentionHint() { return QStringLiteral("Sync needs attention"); }
QString SyncToolsTexts::djBoothLine() { return qs(kDJBoothLine); }

QVariantList SyncToolsTexts::sections(const QString& roleName) {
    const auto role = syncToolsRoleFromName(roleName.toStdString());
    if (!role) return {};
    QVariantList out;
    for (const SyncToolsPanelSection& section : syncToolsPanelSections(*role)) {
        QVariantList rows;
        for (const SyncToolsRow& row : section.rows) {
            // QML looks these keys up by name, so renaming one still compiles here but breaks the
            // views that read it. "action" carries the raw value, the same form that actionOf
            // parses when a view passes it back.
            rows.append(QVariantMap{{QStringLiteral("action"), qs(row.rawValue)},
                                    {QStringLiteral("title"), qs(row.title)},
                                    {QStringLiteral("iconGlyph"), qs(row.iconGlyph)},
                                    {QStringLiteral("iconFallback"), qs(row.iconFallback)},
                                    {QStringLiteral("needsConfirmation"), row.needsConfirmation}});
        }
        out.append(QVariantMap{{QStringLiteral("title"), qs(section.title)}, {QStringLiteral("rows"), rows}});
    }
    return out;
}

bool SyncToolsTexts::needsConfirmation(const QString& action) {
    const auto parsed = actionOf(action);
    // The left side guards the dereference: an unknown action stops here with false.
    return parsed && engine::needsConfirmation(*parsed);
}

QString SyncToolsTexts::actionTitle(const QString& action) {
    const auto parsed = actionOf(action);
    return parsed ? qs(engine::title(*parsed)) : QString();
}

// An unknown action travels on as an empty optional, which syncToolsConfirmTitle turns into an
// empty text.
QString SyncToolsTexts::confirmTitle(const QString& action) { return qs(syncToolsConfirmTitle(actionOf(action))); }

}  // namespace velvane::panels
