/*
 * Paints a row of rounded bars from spectrum bands and animates the moving rows from one shared
 * timer. inputsChanged() decides whether a row belongs to that timer; each timeout then hands
 * every joined row its bands and the time. tick() asks for a repaint when the heights have moved
 * from those last painted, and paint() records the heights it draws for the next comparison. The
 * timer holds plain pointers, so a row has to leave before it is destroyed.
 */
#include "panels/level_bars_item.h"

#include "audio/core/playback_spectrum.h"
#include "panels/level_bars_rules.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>

namespace velvane::panels {
namespace {

// Seconds since 1 January 2001 00:00:00 UTC, the wave's time base.
constexpr qint64 kReferenceDateMs = 978'307'200'000;

// The one tick every moving row shares (GUI thread).
class SharedTick {
public:
    // Made on first use and kept to the end of the process: its timer must not outlive the
    // application object in a destructor of static storage.
    static SharedTick& instance() {
        static auto* tick = new SharedTick;
        return *tick;
    }
    void join(LevelBarsItem* row) {
        rows_.insert(row);
        if (!timer_.isActive()) timer_.start();
    }
    // The last row to leave stops the timer, so nothing wakes the GUI thread while no row moves.
    void leave(LevelBarsItem* row) {
        rows_.erase(row);
        if (rows_.empty()) timer_.stop();
    }
    int ticks = 0;
    int copiesAtLastTick = 0;

private:
    SharedTick() {
        timer_.setInterval(kLevelBarsTickMs);
        timer_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { run(); });
    }
    void run() {
        ++ticks;
        // Read once per tick so that all rows are computed for the same moment.
        const double seconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - kReferenceDateMs) / 1000.0;
        std::map<audio::PlaybackSpectrum*, std::vector<float>> copies;
        // Walks a copy of the set, so a change to rows_ during the loop cannot upset the
        // iteration.
        for (auto* row : std::vector(rows_.begin(), rows_.end())) {
            auto* spectrum = row->spectrumObject();
            // Rows that share a spectrum share one copy of its bars: three rows on one spectrum
            // call bars() once and get the same values.
            auto it = copies.find(spectrum);
            if (it == copies.end()) {
                std::vector<float> bands;
                if (spectrum) {
                    const auto bars = spectrum->bars();
                    bands.assign(bars.begin(), bars.end());
                }
                it = copies.emplace(spectrum, std::move(bands)).first;
            }
            row->tick(it->second, seconds);
        }
        // A row without a spectrum is filed under the null key with empty bands, and that entry is
        // not counted as a copy.
        copiesAtLastTick = static_cast<int>(std::count_if(copies.begin(), copies.end(),
                                                          [](const auto& entry) { return entry.first != nullptr; }));
    }

    QTimer timer_;
    std::set<LevelBarsItem*> rows_;
};

}  // namespace

LevelBarsItem::LevelBarsItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setOpacity(levelBarsOpacity(active_));
}

LevelBarsItem::~LevelBarsItem() {
    if (ticking_) SharedTick::instance().leave(this);
}

void LevelBarsItem::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    emit colorChanged();
    update();
}

void LevelBarsItem::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    setOpacity(levelBarsOpacity(active_));
    emit activeChanged();
    inputsChanged();
}

void LevelBarsItem::setBarCount(int count) {
    // Clamped before the comparison, so -3 on an empty row changes nothing, and the later casts to
    // size_t never see a negative count.
    count = std::max(count, 0);
    if (barCount_ == count) return;
    barCount_ = count;
    emit barCountChanged();
    update();
}

void LevelBarsItem::setSpectrum(const QVariant& spectrum) {
    // A value of another type counts as an empty handle, which leaves the row without a spectrum.
    auto handle = spectrum.canConvert<viewmodel::SpectrumHandle>() ? spectrum.value<viewmodel::SpectrumHandle>()
                                                                   : viewmodel::SpectrumHandle{};
    // Validity is compared too: an invalid value and a valid one with an empty handle give equal
    // handles, yet the property's value differs.
    if (handle == handle_ && spectrumValue_.isValid() == spectrum.isValid()) return;
    spectrumValue_ = spectrum;
    handle_ = std::move(handle);
    // Bands of the previous spectrum must not be drawn as if they came from the new one.
    bands_.clear();
    emit spectrumChanged();
    inputsChanged();
}

void LevelBarsItem::setReduceMotion(bool reduce) {
    if (reduceMotion_ == reduce) return;
    reduceMotion_ = reduce;
    emit reduceMotionChanged();
    inputsChanged();
}

void LevelBarsItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickPaintedItem::itemChange(change, data);
    if (change == ItemSceneChange) {
        // The old window is dropped first, so after a move its visibility no longer drives this
        // row.
        QObject::disconnect(windowVisibility_);
        if (data.window) {
            windowVisibility_ = connect(data.window, &QWindow::visibilityChanged, this, [this] { inputsChanged(); });
        }
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) inputsChanged();
}

bool LevelBarsItem::shown() const {
    const QQuickWindow* shownIn = window();
    if (!isVisible() || !shownIn) return false;
    const QWindow::Visibility visibility = shownIn->visibility();
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

// Joins or leaves the shared tick only when the decision flips, which keeps ticking_ in step with
// the tick's set; the destructor relies on that.
void LevelBarsItem::inputsChanged() {
    const bool tick = levelBarsTick({handle_.spectrum != nullptr, active_, reduceMotion_, shown()});
    if (tick != ticking_) {
        ticking_ = tick;
        if (tick) {
            SharedTick::instance().join(this);
        } else {
            SharedTick::instance().leave(this);
            // A stopped row is drawn for time 0, so its bars do not depend on the moment it
            // stopped.
            seconds_ = 0;
        }
        emit tickingChanged();
    }
    // Out of sight nothing is drawn: showing the row again brings it here.
    if (shown()) update();
}

// Compares with the heights last painted, not those of the last tick, so slow drift adds up until
// it counts as a move. The bands and time are stored only then, keeping levels() in line with what
// gets painted.
void LevelBarsItem::tick(const std::vector<float>& bands, double seconds) {
    barHeights(bands, seconds, nextHeights_);
    if (!barsMoved(drawnHeights_, nextHeights_)) return;
    bands_ = bands;
    seconds_ = seconds;
    update();
}

void LevelBarsItem::barHeights(const std::vector<float>& bands, double seconds, std::vector<double>& out) const {
    const LevelBarsInputs inputs{handle_.spectrum != nullptr, active_, reduceMotion_};
    out.resize(static_cast<std::size_t>(barCount_));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The cap keeps a bar within the row when barHeight() returns more than the row is tall.
        out[i] = std::min(barHeight(barLevel(i, bands, inputs, seconds), height()), height());
    }
}

QVariantList LevelBarsItem::levels() const {
    const LevelBarsInputs inputs{handle_.spectrum != nullptr, active_, reduceMotion_};
    QVariantList out;
    for (int i = 0; i < barCount_; ++i) out.push_back(barLevel(static_cast<std::size_t>(i), bands_, inputs, seconds_));
    return out;
}

// Reading a counter may create the shared tick, but its timer starts only when a row joins.
int LevelBarsItem::sharedTicks() { return SharedTick::instance().ticks; }
int LevelBarsItem::copiesAtLastTick() { return SharedTick::instance().copiesAtLastTick; }

void LevelBarsItem::paint(QPainter* painter) {
    ++paints_;
    // Also guards the division by barCount_ below.
    if (barCount_ <= 0 || width() <= 0) {
        drawnHeights_.clear();
        return;
    }
    barHeights(bands_, seconds_, drawnHeights_);
    constexpr double kSpacing = 3;
    // Seven bars in a width of 60 leave 42 after six gaps, so each is 6 wide. In a very narrow row
    // the bars stay 1 wide and run past the edge.
    const double barWidth = std::max(1.0, (width() - kSpacing * (barCount_ - 1)) / barCount_);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    for (int i = 0; i < barCount_; ++i) {
        const double h = drawnHeights_[static_cast<std::size_t>(i)];
        // Centred vertically: a bar of 8 in a row of 20 starts at 6.
        const QRectF bar(i * (barWidth + kSpacing), (height() - h) / 2, barWidth, h);
        // Half the shorter side gives fully round ends, also for a bar lower than it is wide.
        const double radius = std::min(bar.width(), bar.height()) / 2;
        painter->drawRoundedRect(bar, radius, radius);
    }
}

}  // namespace velvane::panels
