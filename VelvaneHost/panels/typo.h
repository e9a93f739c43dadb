#pragma once
// The QML singleton `Typo`: the type scale of the window (point sizes of the text styles the
// views use) and the font families. Views write `font.pixelSize: P.Typo.title3` and
// `font.weight: Font.Black`.
//
// The families: "Inter" (it has a Black weight) when the system has it, else the default; the
// icon font "Material Icons" when installed (empty otherwise: views then draw text labels);
// the colour emoji font "Noto Color Emoji" when installed, else the default, for texts that
// hold only emoji (reaction tiles and bubbles). Qt takes each character from the first font
// of the list that has it and pays no heed to U+FE0F: the default font (DejaVu Sans) and Inter
// have text glyphs for some emoji, the heart U+2764 among them, so an emoji text names the
// colour font first; emoji that no text font has reach it through the system's fallback anyway.
// GUI thread; the families are looked up once, when the singleton is made.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class Typo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString family READ family CONSTANT FINAL)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT FINAL)
    Q_PROPERTY(QString emojiFamily READ emojiFamily CONSTANT FINAL)
    Q_PROPERTY(int largeTitle MEMBER largeTitle_ CONSTANT FINAL)
    Q_PROPERTY(int title MEMBER title_ CONSTANT FINAL)
    Q_PROPERTY(int title2 MEMBER title2_ CONSTANT FINAL)
    Q_PROPERTY(int title3 MEMBER title3_ CONSTANT FINAL)
    Q_PROPERTY(int headline MEMBER headline_ CONSTANT FINAL)
    Q_PROPERTY(int subheadline MEMBER subheadline_ CONSTANT FINAL)
    Q_PROPERTY(int body MEMBER body_ CONSTANT FINAL)
    Q_PROPERTY(int callout MEMBER callout_ CONSTANT FINAL)
    Q_PROPERTY(int caption MEMBER caption_ CONSTANT FINAL)
    Q_PROPERTY(int caption2 MEMBER caption2_ CONSTANT FINAL)
    Q_PROPERTY(int small MEMBER small_ CONSTANT FINAL)
    // The role chooser's title: 56, tracking -1.8.
    Q_PROPERTY(int display MEMBER display_ CONSTANT FINAL)
    Q_PROPERTY(qreal displayTracking MEMBER displayTracking_ CONSTANT FINAL)

public:
    explicit Typo(QObject* parent = nullptr);

    [[nodiscard]] QString family() const { return family_; }
    [[nodiscard]] QString iconFamily() const { return iconFamily_; }
    [[nodiscard]] QString emojiFamily() const { return emojiFamily_; }

private:
    QString family_;
    QString iconFamily_;
    QString emojiFamily_;
    int largeTitle_ = 26;
    int title_ = 22;
    int title2_ = 17;
    int title3_ = 15;
    int headline_ = 13;
    int subheadline_ = 11;
    int body_ = 13;
    int callout_ = 12;
    int caption_ = 10;
    int caption2_ = 10;
    int small_ = 11;
    int display_ = 56;
    qreal displayTracking_ = -1.8;
};

}  // namespace velvane::panels
