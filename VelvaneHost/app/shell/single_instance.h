#pragma once
// One running application per user. The first process holds a lock file and listens on a
// local socket; a later one finds the lock held, sends "activate" over the socket and exits
// with status 0 without showing a window. The running one then brings its window forward.
//
// Two launches at the same moment: the lock file is created exclusively, so exactly one wins;
// the other waits for the winner's socket (the winner may still be starting) and activates
// it. A lock left by a process that died is taken over (the holder's pid is checked); a live
// holder's lock never turns stale with age.
//
// Both live in the user's runtime folder (platform::runtimeDirectory(): $XDG_RUNTIME_DIR when
// only this user may use it, else a folder under the user's state folder; never a shared
// folder such as the temporary one, where another user could plant a lock), with the user id
// in the names. acquire() makes the folder private (0700) first; a folder that cannot be made
// or belongs to someone else means running without the check. GUI thread: acquire() runs
// before any window, blocking at most kActivateWait while a starting holder does not answer
// yet.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QDeadlineTimer;
class QLocalServer;

namespace velvane::app {

inline constexpr std::chrono::milliseconds kActivateWait{3000};

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        first,      // this process runs the application; onActivate fires for later launches
        activated,  // another process runs it and was asked to come forward: exit with 0
        unanswered  // another live process holds the lock but did not answer: exit with 0
    };

    // folder: where the lock file and socket live; empty: the user's runtime folder.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    [[nodiscard]] Outcome acquire();

    // The lock file's and the socket's paths.
    [[nodiscard]] QString lockPath() const;
    [[nodiscard]] QString serverPath() const;

signals:
    // A later launch asked this one to come forward.
    void activateRequested();

private:
    [[nodiscard]] bool listen();
    [[nodiscard]] bool sendActivate(const QDeadlineTimer& deadline) const;
    void readActivation();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace velvane::app
