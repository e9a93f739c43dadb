#pragma once
// The QML singleton `MonitorTexts`: the headphone monitor buttons' help texts and accessible
// names (monitor_texts.h) by channel number (0 red, 1 green, 2 blue; any other number reads as
// red). GUI thread.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class MonitorTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // "Monitor only, guests unaffected".
    Q_PROPERTY(QString monitorOnly READ monitorOnly CONSTANT FINAL)

public:
    explicit MonitorTexts(QObject* parent = nullptr);

    [[nodiscard]] static QString monitorOnly();
    // "RED", "GREEN", "BLUE".
    Q_INVOKABLE [[nodiscard]] static QString channelName(int channel);
    // An empty blocked reason means none.
    Q_INVOKABLE [[nodiscard]] static QString monitorHelp(int channel, bool active, const QString& blockedReason);
    Q_INVOKABLE [[nodiscard]] static QString monitorName(int channel, bool active);
    Q_INVOKABLE [[nodiscard]] static QString muteHelp(int channel, bool muted);
    Q_INVOKABLE [[nodiscard]] static QString muteName(int channel, bool muted);
    Q_INVOKABLE [[nodiscard]] static QString soloHelp(int channel, bool soloed);
    Q_INVOKABLE [[nodiscard]] static QString soloName(int channel, bool soloed);
};

}  // namespace velvane::panels
