#include "app/shell/single_instance.h"

#include "platform/paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace velvane::app {
namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
constexpr int kSocketStepMs = 250;

QString runtimeFolder() { return QString::fromStdString(platform::runtimeDirectory().string()); }

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(folder.isEmpty() ? runtimeFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const {
    return QDir(folder_).filePath(QStringLiteral("velvane-host-%1.lock").arg(::getuid()));
}

QString SingleInstance::serverPath() const {
    return QDir(folder_).filePath(QStringLiteral("velvane-host-%1.socket").arg(::getuid()));
}

SingleInstance::Outcome SingleInstance::acquire() {
    // Only this user may make, replace or remove what lives in the folder.
    if (const auto made = platform::ensurePrivateDirectory(folder_.toStdString()); !made) {
        qWarning("Single instance: %s; starting without the check", made.error().message.c_str());
        return Outcome::first;
    }
    lock_ = std::make_unique<QLockFile>(lockPath());
    // Only a dead holder makes the lock stale: the application runs for hours.
    lock_->setStaleLockTime(0);
    QDeadlineTimer deadline{kActivateWait};
    while (true) {
        if (lock_->tryLock(0)) {
            if (!listen()) qWarning("Single instance: cannot listen on %s", qPrintable(serverPath()));
            return Outcome::first;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            // No lock can be made here (a read-only or missing folder): run without the check.
            qWarning("Single instance: cannot make %s; starting without the check", qPrintable(lockPath()));
            return Outcome::first;
        }
        if (sendActivate(deadline)) return Outcome::activated;
        if (deadline.hasExpired()) {
            qWarning("Single instance: %s is held by a running process that did not answer", qPrintable(lockPath()));
            return Outcome::unanswered;
        }
        // The holder is starting (locked, not listening yet) or has just died: try again.
        QThread::msleep(50);
    }
}

bool SingleInstance::listen() {
    // A socket file left by a process that died would make listen() fail.
    QLocalServer::removeServer(serverPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readActivation);
    return server_->listen(serverPath());
}

bool SingleInstance::sendActivate(const QDeadlineTimer& deadline) const {
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(kSocketStepMs)) return false;
    socket.write(kActivate);
    // The answer says the running process read the request; it comes once that process's event
    // loop runs, which may be a while after it started listening. One request per launch.
    while (!socket.canReadLine()) {
        const int left = int(deadline.remainingTime());
        if (left <= 0 || !socket.waitForReadyRead(left)) return false;
    }
    return socket.readLine() == kAnswer;
}

void SingleInstance::readActivation() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine(64) != kActivate) continue;
                socket->write(kAnswer);
                socket->flush();
                emit activateRequested();
            }
            // A line longer than any request: not ours.
            if (socket->bytesAvailable() > 64) socket->abort();
        });
    }
}

}  // namespace velvane::app
