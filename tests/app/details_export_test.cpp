// The party log's export through the details pane's model, with the save panel scripted: the
// exact text lands in the chosen file; a folder that cannot be written, a full disk and a
// missing folder give the error line and one day-log line and leave an old file as it was; a
// cancel writes nothing.
#include "app/helpers/model_fixtures.h"
#include "app/host_model.h"
#include "app/qt_main_thread.h"
#include "ui/helpers/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>

namespace velvane::testing {
namespace {

using app::HostDetailsPaneModel;

// While alive, the calling thread has no right to write where its permissions forbid: a root
// test drops the capabilities that override file permissions from its effective set.
class FilePermissionsEnforced {
public:
    FilePermissionsEnforced() {
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            dropped[cap / 32].effective &= ~(1u << (cap % 32));
        }
        active_ = ::syscall(SYS_capset, &header_, dropped) == 0;
    }
    ~FilePermissionsEnforced() {
        if (active_) (void)::syscall(SYS_capset, &header_, saved_);
    }
    FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
    FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

// While alive, files this process writes cannot grow beyond `bytes`: a write past it fails as
// on a full disk (the signal it would raise is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class PartyLogExport : public ::testing::Test {
protected:
    PartyLogExport() {
        qtTestApp();
        // A long text with a non-ASCII dash, as a party without a name exports.
        commands_.exportText = "Velvane party log\nparty\t\u2014\n";
        for (int i = 0; i < 40; ++i)
            commands_.exportText += "2026-03-07 21:04:05\tguest-join\tGuest " + std::to_string(i) + "\n";
        model_ = std::make_unique<app::HostModel>(main_, source_, commands_);
    }

    HostDetailsPaneModel& details() { return *model_->detailsPane(); }

    // Presses "Export party log" and answers the save panel with `answer`.
    void exportAnswering(const std::function<void(HostDetailsPaneModel&, const QUrl& suggested)>& answer) {
        QSignalSpy requested(&details(), &HostDetailsPaneModel::saveRequested);
        details().exportPartyLog();
        ASSERT_EQ(requested.count(), 1);
        EXPECT_TRUE(details().savePanelOpen());
        EXPECT_EQ(requested.at(0).at(2).toString(), QStringLiteral("velvane-party-log-2026-03-07.txt"));
        const QUrl suggested = requested.at(0).at(0).toUrl();
        EXPECT_TRUE(suggested.toLocalFile().endsWith(QStringLiteral("/velvane-party-log-2026-03-07.txt")));
        answer(details(), suggested);
        EXPECT_FALSE(details().savePanelOpen());
    }

    [[nodiscard]] int dayLogLines() const {
        return static_cast<int>(std::count_if(commands_.calls.begin(), commands_.calls.end(),
                                              [](const std::string& call) { return call.rfind("dayLog ", 0) == 0; }));
    }

    app::QtMainThread main_;
    HostStateFixture source_;
    RecordingHostCommands commands_;
    std::unique_ptr<app::HostModel> model_;
    QTemporaryDir dir_;
};

TEST_F(PartyLogExport, TheExactTextIsSavedAsUtf8AndReplacesAnOldFile) {
    const QString path = QDir(dir_.path()).filePath(QStringLiteral("party.txt"));
    write(path, "old");
    exportAnswering([&](HostDetailsPaneModel& d, const QUrl&) { d.saveAccepted(QUrl::fromLocalFile(path)); });
    EXPECT_EQ(contents(path), QByteArray::fromStdString(commands_.exportText));
    EXPECT_TRUE(contents(path).contains("\xE2\x80\x94"));
    EXPECT_TRUE(details().exportError().isEmpty());
    EXPECT_EQ(dayLogLines(), 0);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("party.txt")});
}

TEST_F(PartyLogExport, AFailedSaveShowsTheErrorLogsItAndLeavesTheOldFile) {
    struct Case {
        const char* what;
        std::function<QString(const QString& folder)> target;  // makes the situation, gives the file
        std::function<void()> during;                          // held while the file is written
    };
    std::unique_ptr<FilePermissionsEnforced> enforced;
    std::unique_ptr<FileSizeLimit> limit;
    const Case cases[] = {
        {"a folder that cannot be written",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/party.txt");
             write(path, "old");
             ::chmod(folder.toLocal8Bit().constData(), 0555);
             return path;
         },
         [&] { enforced = std::make_unique<FilePermissionsEnforced>(); }},
        {"a full disk",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/party.txt");
             write(path, "old");
             return path;
         },
         [&] { limit = std::make_unique<FileSizeLimit>(64); }},
        {"a folder that does not exist",
         [](const QString& folder) { return folder + QStringLiteral("/gone/party.txt"); }, [] {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(dir_.path()).filePath(QString::number(index++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = c.target(folder);
        const QByteArray before = QFile::exists(path) ? contents(path) : QByteArray();
        const int logged = dayLogLines();
        exportAnswering([&](HostDetailsPaneModel& d, const QUrl&) {
            c.during();
            d.saveAccepted(QUrl::fromLocalFile(path));
            enforced.reset();
            limit.reset();
        });
        ::chmod(folder.toLocal8Bit().constData(), 0755);
        EXPECT_TRUE(details().exportError().startsWith(QStringLiteral("Could not save the party log: ")))
            << details().exportError().toStdString();
        EXPECT_GT(details().exportError().size(), QStringLiteral("Could not save the party log: ").size());
        ASSERT_EQ(dayLogLines(), logged + 1);
        EXPECT_NE(commands_.calls.back().find("Party log export failed: " + path.toStdString()), std::string::npos)
            << commands_.calls.back();
        if (!before.isEmpty())
            EXPECT_EQ(contents(path), before);
        else
            EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  before.isEmpty() ? QStringList() : QStringList{QStringLiteral("party.txt")});
    }
    // The next save that works clears the error.
    const QString path = QDir(dir_.path()).filePath(QStringLiteral("later.txt"));
    exportAnswering([&](HostDetailsPaneModel& d, const QUrl&) { d.saveAccepted(QUrl::fromLocalFile(path)); });
    EXPECT_TRUE(details().exportError().isEmpty());
    EXPECT_EQ(contents(path), QByteArray::fromStdString(commands_.exportText));
}

TEST_F(PartyLogExport, ACancelWritesNothingAndSaysNothing) {
    const auto callsBefore = commands_.calls;
    exportAnswering([](HostDetailsPaneModel& d, const QUrl&) { d.saveRejected(); });
    // An OK without a local file is a cancel too.
    exportAnswering([](HostDetailsPaneModel& d, const QUrl&) { d.saveAccepted(QUrl()); });
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(details().exportError().isEmpty());
    EXPECT_EQ(commands_.calls, callsBefore);
    // A late answer with no panel open does nothing.
    details().saveAccepted(QUrl::fromLocalFile(QDir(dir_.path()).filePath(QStringLiteral("late.txt"))));
    EXPECT_FALSE(QFile::exists(QDir(dir_.path()).filePath(QStringLiteral("late.txt"))));
}

}  // namespace
}  // namespace velvane::testing
