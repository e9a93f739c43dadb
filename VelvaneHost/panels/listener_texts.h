#pragma once
// The QML singleton `ListenerTexts`: the texts, figures and colours of the attendance circles,
// the listener grid and the guest cards (listener_rules.h), and the channel colours they draw
// with, as the views read them. Channels are numbers: 0 red, 1 green, 2 blue; -1 none.
// Qualities are "good", "fair", "poor" (anything else reads as fair). GUI thread; stateless.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class ListenerTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString circlesName READ circlesName CONSTANT FINAL)
    Q_PROPERTY(QString onThisChannel READ onThisChannel CONSTANT FINAL)
    Q_PROPERTY(QString resyncEveryone READ resyncEveryone CONSTANT FINAL)
    Q_PROPERTY(QString waitingForListeners READ waitingForListeners CONSTANT FINAL)
    Q_PROPERTY(QString cardHint READ cardHint CONSTANT FINAL)
    Q_PROPERTY(QString resync READ resync CONSTANT FINAL)
    Q_PROPERTY(QString kick READ kick CONSTANT FINAL)

public:
    explicit ListenerTexts(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] static QString circlesName() { return QStringLiteral("Listeners"); }
    [[nodiscard]] static QString onThisChannel() { return QStringLiteral("ON THIS CHANNEL"); }
    [[nodiscard]] static QString resyncEveryone() { return QStringLiteral("Resync everyone"); }
    [[nodiscard]] static QString waitingForListeners();
    [[nodiscard]] static QString cardHint();
    [[nodiscard]] static QString resync() { return QStringLiteral("Resync"); }
    [[nodiscard]] static QString kick() { return QStringLiteral("Kick"); }

    // --- channel colours ---
    Q_INVOKABLE [[nodiscard]] static QColor brightColour(int channel);
    Q_INVOKABLE [[nodiscard]] static QColor deepColour(int channel);
    // Text on the bright fill: white, on green the green ink.
    Q_INVOKABLE [[nodiscard]] static QColor inkOn(int channel);

    // --- attendance circles ---
    Q_INVOKABLE [[nodiscard]] static QString circleName(int channel, int count, bool selected, bool monitored,
                                                        bool clickable);
    Q_INVOKABLE [[nodiscard]] static QString circleHelp(int channel);
    // The count of `channel` in a list of three counts (anything missing counts 0).
    Q_INVOKABLE [[nodiscard]] static int countOf(const QVariant& counts, int channel);
    // { scale, opacity } of the listen dot at wall time `unixMs`.
    Q_INVOKABLE [[nodiscard]] static QVariantMap listenDot(double unixMs, bool reduceMotion);

    // --- listener grid and guest card ---
    Q_INVOKABLE [[nodiscard]] static QColor qualityColour(const QString& quality);
    Q_INVOKABLE [[nodiscard]] static QString qualityWord(const QString& quality);
    Q_INVOKABLE [[nodiscard]] static QString cardName(const QString& name, const QString& quality);
    Q_INVOKABLE [[nodiscard]] static QString muteLabel(bool muted);
    Q_INVOKABLE [[nodiscard]] static double muteOpacity(bool muted);
    // The flipped guest after a click on `guestId`'s card ("" none).
    Q_INVOKABLE [[nodiscard]] static QString toggledFlipped(const QString& flipped, const QString& guestId);
    Q_INVOKABLE [[nodiscard]] static bool showsResyncEveryone(bool hasAction, int guestCount);
    Q_INVOKABLE [[nodiscard]] static double resyncEveryoneOpacity(bool enabled);
    Q_INVOKABLE [[nodiscard]] static double waitingOpacity(bool live);
    Q_INVOKABLE [[nodiscard]] static QString containerName(int channel);
    Q_INVOKABLE [[nodiscard]] static int gridColumns(double width);
    // The look of a listener section: {headerCaption2, headerTracking, headerOpacity,
    // waitingOpacity, maxListHeight (-1: grows), rowSpacing}; booth: the DJ booth's, else the
    // channel page's.
    Q_INVOKABLE [[nodiscard]] static QVariantMap sectionLook(bool booth, bool live);
};

}  // namespace velvane::panels
