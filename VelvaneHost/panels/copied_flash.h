#pragma once
// The QML type `CopiedFlash`: the "Copied" state of a control that copies on click (CopyFlash,
// copy_flash.h) on the event loop. Each flash() turns `copied` on and starts a timer of its own
// that runs the reset due 1.6 s later; none is cancelled.
//
// Tests set `manualClock` before the first flash: the timers are then not started and time
// moves only by advanceClock(), so a test steps through the 1.6 s without waiting.
//
// GUI thread.

#include "panels/copy_flash.h"

#include <QElapsedTimer>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velvane::panels {

class CopiedFlash : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged FINAL)
    Q_PROPERTY(bool manualClock READ manualClock WRITE setManualClock NOTIFY manualClockChanged FINAL)

public:
    explicit CopiedFlash(QObject* parent = nullptr);

    [[nodiscard]] bool copied() const { return flash_.copied(); }
    [[nodiscard]] bool manualClock() const { return manualClock_; }
    void setManualClock(bool manual);

    Q_INVOKABLE void flash();
    // Manual clock only: moves time on by `ms` and runs the resets that come due.
    Q_INVOKABLE void advanceClock(int ms);

signals:
    void copiedChanged();
    void manualClockChanged();

private:
    [[nodiscard]] std::int64_t nowMs() const;
    void runDue(std::int64_t nowMs);

    CopyFlash flash_;
    QElapsedTimer clock_;
    bool manualClock_ = false;
    std::int64_t manualNowMs_ = 0;
};

}  // namespace velvane::panels
