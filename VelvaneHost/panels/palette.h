#pragma once
// The named colours of the dark look, shared by every view of the host window, its panels
// and the DJ page. C++ reads the static accessors; QML reads the singleton `Palette` of the
// Velvane.Panels module through a qualified import, because QtQuick has a `Palette` type of its own
// that an unqualified name may resolve to (the colour then reads as undefined):
//     import Velvane.Panels as P
//     Rectangle { color: P.Palette.background }
//
// Every colour is sRGB with opacity 1 and whole 255ths per component. Each is built once, on
// first read (thread-safe), and the same value is returned on every later read.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class Palette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QColor background READ background CONSTANT FINAL)
    Q_PROPERTY(QColor panel READ panel CONSTANT FINAL)
    Q_PROPERTY(QColor panelRaised READ panelRaised CONSTANT FINAL)
    Q_PROPERTY(QColor slate READ slate CONSTANT FINAL)
    Q_PROPERTY(QColor mutedText READ mutedText CONSTANT FINAL)
    Q_PROPERTY(QColor yellow READ yellow CONSTANT FINAL)
    Q_PROPERTY(QColor yellowInk READ yellowInk CONSTANT FINAL)
    Q_PROPERTY(QColor greenInk READ greenInk CONSTANT FINAL)
    Q_PROPERTY(QColor systemOrange READ systemOrange CONSTANT FINAL)
    Q_PROPERTY(QColor systemRed READ systemRed CONSTANT FINAL)

    // The bright channel colours: channel fills, dots and stripes, and the good (green) and
    // bad (red) state colours.
    Q_PROPERTY(QColor channelRed READ channelRed CONSTANT FINAL)
    Q_PROPERTY(QColor channelGreen READ channelGreen CONSTANT FINAL)
    Q_PROPERTY(QColor channelBlue READ channelBlue CONSTANT FINAL)

public:
    explicit Palette(QObject* parent = nullptr);

    // Page background: #111111.
    static const QColor& background();
    // Cards and panels on a page: #1F1F1F.
    static const QColor& panel();
    // Rows and chips inside a panel: #2B2B2B.
    static const QColor& panelRaised();
    // A channel that is not live: #262833.
    static const QColor& slate();
    // Text and icons of a channel that is not live: #8A90A8.
    static const QColor& mutedText();
    // The accent: #FFD60A.
    static const QColor& yellow();
    // Ink on yellow fills: #1A1500.
    static const QColor& yellowInk();
    // Dark ink paired with the green state colour: #04210F.
    static const QColor& greenInk();
    // Alerts (a capture alert, a missing file): #FF9F0A.
    static const QColor& systemOrange();
    // Errors (a last error, a failed join): #FF453A.
    static const QColor& systemRed();

    // sRGB fractions 1.0, 0.176, 0.333.
    static const QColor& channelRed();
    // sRGB fractions 0.188, 0.89, 0.478.
    static const QColor& channelGreen();
    // sRGB fractions 0.184, 0.482, 1.0.
    static const QColor& channelBlue();
};

}  // namespace velvane::panels
