#pragma once
// The QML singleton `BubbleMotion`: where a reaction bubble is drawn at a given age
// (panels/bubble_frame.h), for the channel columns' bubble layers. GUI thread; stateless.

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velvane::app {

class BubbleMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit BubbleMotion(QObject* parent = nullptr) : QObject(parent) {}

    // { x, y, opacity }: the bubble's centre in the layer and its opacity.
    Q_INVOKABLE QVariantMap frame(double ageSeconds, double duration, double xNorm, double drift, double width,
                                  double height, bool reduceMotion) const;
};

}  // namespace velvane::app
