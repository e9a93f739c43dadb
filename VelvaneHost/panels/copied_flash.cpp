/*
 * Carries clicks and time into flash_ and signals when its state flips. Time comes from the
 * running clock_, or from manualNowMs_ once the manual clock is on.
 */
#include "panels/copied_flash.h"

#include <QTimer>

namespace velvane::panels {

CopiedFlash::CopiedFlash(QObject* parent) : QObject(parent) { clock_.start(); }

void CopiedFlash::setManualClock(bool manual) {
    if (manual == manualClock_) return;
    manualClock_ = manual;
    emit manualClockChanged();
}

std::int64_t CopiedFlash::nowMs() const { return manualClock_ ? manualNowMs_ : clock_.elapsed(); }

void CopiedFlash::flash() {
    const bool was = flash_.copied();
    const std::int64_t due = flash_.click(nowMs());
    if (!manualClock_) {
        // This click's own reset: it runs the resets due by its time, whatever came after.
        QTimer::singleShot(static_cast<int>(CopyFlash::kResetAfterMs), Qt::PreciseTimer, this, [this, due] { runDue(due); });
    }
    // A second click while the state is on emits nothing, since the value QML reads has not
    // changed.
    if (!was) emit copiedChanged();
}

void CopiedFlash::advanceClock(int ms) {
    // Negative steps are refused because flash_ needs time that never goes back.
    if (!manualClock_ || ms < 0) return;
    manualNowMs_ += ms;
    runDue(manualNowMs_);
}

void CopiedFlash::runDue(std::int64_t nowMs) {
    const bool was = flash_.copied();
    flash_.advanceTo(nowMs);
    if (was != flash_.copied()) emit copiedChanged();
}

}  // namespace velvane::panels
