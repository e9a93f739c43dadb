#pragma once
// The QML singleton `PanelTexts`: the panels' texts, rules and colours (join_panel_text.h,
// link_panel_text.h, join_steps.h) as the views read them. The views only place what it gives.
//
// GUI thread. storeLink() reads the engine's guest app link from the process environment and
// the standard user defaults on every call, so a panel shows the current link each time it is
// built.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class PanelTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // Join panel and join code control.
    Q_PROPERTY(QString howToJoin READ howToJoin CONSTANT FINAL)
    Q_PROPERTY(QString installLine READ installLine CONSTANT FINAL)
    Q_PROPERTY(QString qrUnavailable READ qrUnavailable CONSTANT FINAL)
    Q_PROPERTY(QString joinCodeTitle READ joinCodeTitle CONSTANT FINAL)
    Q_PROPERTY(QString clickToCopy READ clickToCopy CONSTANT FINAL)
    Q_PROPERTY(QString joinCodeAdvice READ joinCodeAdvice CONSTANT FINAL)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT FINAL)
    Q_PROPERTY(QString protocolLine READ protocolLine CONSTANT FINAL)
    // Network status chip and connection log panel.
    Q_PROPERTY(QString subnetWarning READ subnetWarning CONSTANT FINAL)
    Q_PROPERTY(QString connectionLogTitle READ connectionLogTitle CONSTANT FINAL)
    Q_PROPERTY(QString connectionLogName READ connectionLogName CONSTANT FINAL)
    Q_PROPERTY(QString copyLog READ copyLog CONSTANT FINAL)
    Q_PROPERTY(QString retry READ retry CONSTANT FINAL)

public:
    explicit PanelTexts(QObject* parent = nullptr);

    [[nodiscard]] static QString howToJoin();
    [[nodiscard]] static QString installLine();
    [[nodiscard]] static QString qrUnavailable();
    [[nodiscard]] static QString joinCodeTitle();
    [[nodiscard]] static QString clickToCopy();
    [[nodiscard]] static QString joinCodeAdvice();
    [[nodiscard]] QString versionLine() const { return versionLine_; }
    [[nodiscard]] static QString protocolLine();
    [[nodiscard]] static QString subnetWarning();
    [[nodiscard]] static QString connectionLogTitle();
    [[nodiscard]] static QString connectionLogName();
    [[nodiscard]] static QString copyLog();
    [[nodiscard]] static QString retry();

    // The guest app's link, the text of the store QR.
    Q_INVOKABLE [[nodiscard]] static QString storeLink();
    // {text, side, accessibleName, caption} for each QR block of the panel, in order.
    Q_INVOKABLE [[nodiscard]] static QVariantList qrBlocks(const QString& storeLink, const QString& joinPayload);
    Q_INVOKABLE [[nodiscard]] static QString partyName(const QString& name);
    Q_INVOKABLE [[nodiscard]] static bool showsJoinCode(const QString& joinCode);
    // The four steps for a panel showing `joinCode` (none: empty): {number, title, detail} each.
    Q_INVOKABLE [[nodiscard]] static QVariantList joinSteps(const QString& joinCode);
    Q_INVOKABLE [[nodiscard]] static QString shownJoinCode(const QString& joinCode);
    Q_INVOKABLE [[nodiscard]] static QString joinCodeAccessibleName(const QString& joinCode);
    Q_INVOKABLE [[nodiscard]] static QString copyCaption(bool copied);
    // "good", "ok" or "weak" to the dot's colour; anything else reads as ok.
    Q_INVOKABLE [[nodiscard]] static QColor qualityColour(const QString& quality);
    Q_INVOKABLE [[nodiscard]] static bool showsSubnetWarning(bool warnSubnet, bool differentSubnet);
    Q_INVOKABLE [[nodiscard]] static QString connectionLogShown(const QString& logText);

private:
    QString versionLine_;
};

}  // namespace velvane::panels
