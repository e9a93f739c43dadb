#pragma once
// The QML singleton `SyncToolsTexts`: the sync tools' sections and confirmation texts
// (sync_tools_rows.h) as the panels read them. GUI thread.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class SyncToolsTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString panelTitle READ panelTitle CONSTANT FINAL)
    Q_PROPERTY(QString attentionHint READ attentionHint CONSTANT FINAL)
    Q_PROPERTY(QString djBoothLine READ djBoothLine CONSTANT FINAL)

public:
    explicit SyncToolsTexts(QObject* parent = nullptr);

    // "Sync & connection tools": the panel's title, the entry button's tooltip and name.
    [[nodiscard]] static QString panelTitle();
    // "Sync needs attention": the title's accessible hint while warned.
    [[nodiscard]] static QString attentionHint();
    // "DJ booth — live capture": the line above the tools in the DJ role.
    [[nodiscard]] static QString djBoothLine();

    // [{title, rows: [{action, title, iconGlyph, iconFallback, needsConfirmation}]}] for "host"
    // or "dj"; empty for any other role.
    Q_INVOKABLE [[nodiscard]] static QVariantList sections(const QString& role);
    // Whether the action (its raw value) asks first; false for a text that names no action.
    Q_INVOKABLE [[nodiscard]] static bool needsConfirmation(const QString& action);
    // "<title>" of the action, and "<title>?"; empty for a text that names no action.
    Q_INVOKABLE [[nodiscard]] static QString actionTitle(const QString& action);
    Q_INVOKABLE [[nodiscard]] static QString confirmTitle(const QString& action);
};

}  // namespace velvane::panels
