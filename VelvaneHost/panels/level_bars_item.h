#pragma once
// LevelBars: the row of thin bars that shows a channel's sound (QML type "LevelBars" of
// Velvane.Panels). With a spectrum and active it draws the spectrum's bands; without one but
// active an idle wave; inactive a low still pattern at opacity 0.35 (level_bars_rules.h).
//
// Every row that moves shares one tick of the GUI thread (at most 20 a second): at each tick
// each distinct spectrum's bars are copied once, whatever the number of rows drawing it, and
// each row repaints only when one of its bars moved (level_bars_rules.h barsMoved): a channel
// streaming silence costs no frame. A row leaves the tick when it cannot move (inactive, or no
// spectrum under reduce motion) or cannot be seen (hidden, or its window hidden or minimised),
// and the tick stops when no row is left. GUI thread only; paint() runs with the GUI thread blocked.

#include "viewmodel/spectrum_handle.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <vector>

namespace velvane::panels {

class LevelBarsItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(LevelBars)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int barCount READ barCount WRITE setBarCount NOTIFY barCountChanged)
    // A viewmodel::SpectrumHandle from the host model; anything else counts as none.
    Q_PROPERTY(QVariant spectrum READ spectrum WRITE setSpectrum NOTIFY spectrumChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // Whether the row takes part in the shared tick now (for tests).
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)

public:
    explicit LevelBarsItem(QQuickItem* parent = nullptr);
    ~LevelBarsItem() override;

    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] bool active() const { return active_; }
    void setActive(bool active);
    [[nodiscard]] int barCount() const { return barCount_; }
    void setBarCount(int count);
    [[nodiscard]] QVariant spectrum() const { return spectrumValue_; }
    void setSpectrum(const QVariant& spectrum);
    [[nodiscard]] bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce);
    [[nodiscard]] bool ticking() const { return ticking_; }

    // Each bar's level as drawn now (for tests).
    Q_INVOKABLE QVariantList levels() const;
    // The shared tick: ticks so far and band copies made at the last one (for tests).
    Q_INVOKABLE static int sharedTicks();
    Q_INVOKABLE static int copiesAtLastTick();
    // How many times the row was painted (for tests).
    Q_INVOKABLE int paints() const { return paints_; }

    void paint(QPainter* painter) override;

    // The shared tick's work for this row: the bands copied for its spectrum, the time.
    void tick(const std::vector<float>& bands, double seconds);
    [[nodiscard]] audio::PlaybackSpectrum* spectrumObject() const { return handle_.spectrum.get(); }

signals:
    void colorChanged();
    void activeChanged();
    void barCountChanged();
    void spectrumChanged();
    void reduceMotionChanged();
    void tickingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void inputsChanged();
    // Visible, in a window that is neither hidden nor minimised.
    [[nodiscard]] bool shown() const;
    // Each bar's height in points for these bands at this time, into `out`.
    void barHeights(const std::vector<float>& bands, double seconds, std::vector<double>& out) const;

    QColor color_ = Qt::white;
    bool active_ = false;
    int barCount_ = 24;
    QVariant spectrumValue_;
    viewmodel::SpectrumHandle handle_;
    bool reduceMotion_ = false;
    bool ticking_ = false;
    std::vector<float> bands_;  // copied at the last tick that moved a bar
    double seconds_ = 0;
    std::vector<double> drawnHeights_;  // as last painted
    std::vector<double> nextHeights_;   // a tick's, kept to spare an allocation per tick
    int paints_ = 0;
    QMetaObject::Connection windowVisibility_;  // the window's visibilityChanged
};

}  // namespace velvane::panels
