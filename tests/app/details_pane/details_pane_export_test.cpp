// The party log's export through the details pane's model, with the save panel scripted: the
// panel opens in a folder that exists (Downloads, else home) with a name no file there has; the
// exact text lands in the chosen file, a relative name inside the panel's folder; a file that
// exists is replaced only after the person says so; a folder that cannot be written, a full
// disk, a missing folder, a folder's name and an answer naming no file give the error line and
// one day-log line and leave an old file as it was; a cancel writes nothing.
#include "app/helpers/model_fixtures.h"
#include "app/host_window/host_model.h"
#include "app/shell/qt_main_thread.h"
#include "ui/helpers/qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <utility>
#include <vector>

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

// While alive, the home folder (and the folder the user's named folders are read from) is a
// fresh one of the test's.
class PrivateHome {
public:
    PrivateHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) saved_.emplace_back(name, qgetenv(name));
        qputenv("HOME", QFile::encodeName(dir_.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(QStringLiteral(".config"))));
    }
    ~PrivateHome() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    [[nodiscard]] QString path(const QString& name = {}) const { return name.isEmpty() ? dir_.path() : dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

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

    HostDetailsPaneModel& detailsPane() { return *model_->detailsPane(); }

    // Presses "Export party log" and answers the save panel with `answer`.
    void exportAnswering(const std::function<void(HostDetailsPaneModel&, const QUrl& suggested)>& answer) {
        QSignalSpy requested(&detailsPane(), &HostDetailsPaneModel::saveRequested);
        detailsPane().exportPartyLog();
        ASSERT_EQ(requested.count(), 1);
        EXPECT_TRUE(detailsPane().savePanelOpen());
        const QUrl suggested = requested.at(0).at(0).toUrl();
        EXPECT_EQ(suggested.toLocalFile(),
                  QDir(requested.at(0).at(1).toUrl().toLocalFile()).filePath(requested.at(0).at(2).toString()));
        answer(detailsPane(), suggested);
        EXPECT_FALSE(detailsPane().savePanelOpen());
    }

    [[nodiscard]] int dayLogLines() const {
        return static_cast<int>(std::count_if(commands_.calls.begin(), commands_.calls.end(),
                                              [](const std::string& call) { return call.rfind("dayLog ", 0) == 0; }));
    }

    PrivateHome home_;
    app::QtMainThread main_;
    HostStateFixture source_;
    RecordingHostCommands commands_;
    std::unique_ptr<app::HostModel> model_;
    QTemporaryDir dir_;
};

TEST_F(PartyLogExport, TheExactTextIsSavedAsUtf8) {
    const QString path = QDir(dir_.path()).filePath(QStringLiteral("party.txt"));
    exportAnswering([&](HostDetailsPaneModel& d, const QUrl&) { d.saveAccepted(QUrl::fromLocalFile(path)); });
    EXPECT_EQ(contents(path), QByteArray::fromStdString(commands_.exportText));
    EXPECT_TRUE(contents(path).contains("\xE2\x80\x94"));
    EXPECT_TRUE(detailsPane().exportError().isEmpty());
    EXPECT_EQ(dayLogLines(), 0);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("party.txt")});
}

// The panel opens in a folder that exists, Downloads before home, and suggests a name no file
// there has (the day's first export keeps its file when a second follows).
TEST_F(PartyLogExport, ThePanelOpensInAFolderThatExistsWithANameNoFileHas) {
    struct Case {
        const char* what;
        bool downloads;           // ~/Downloads exists
        QStringList present;      // files already in the folder the panel opens in
        const char* suggested;
    };
    const Case cases[] = {
        {"no Downloads folder", false, {}, "velvane-party-log-2026-03-07.txt"},
        {"a Downloads folder", true, {}, "velvane-party-log-2026-03-07.txt"},
        {"the name taken", true, {QStringLiteral("velvane-party-log-2026-03-07.txt")}, "velvane-party-log-2026-03-07-2.txt"},
        {"two names taken", false,
         {QStringLiteral("velvane-party-log-2026-03-07.txt"), QStringLiteral("velvane-party-log-2026-03-07-2.txt")},
         "velvane-party-log-2026-03-07-3.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home_.path(QStringLiteral("Downloads"))).removeRecursively();
        for (const QString& name : QDir(home_.path()).entryList(QDir::Files)) QFile::remove(home_.path(name));
        if (c.downloads) {
            ASSERT_TRUE(QDir().mkpath(home_.path(QStringLiteral("Downloads"))));
        }
        const QString folder = c.downloads ? home_.path(QStringLiteral("Downloads")) : home_.path();
        for (const QString& name : c.present) write(QDir(folder).filePath(name), "earlier export");
        QSignalSpy requested(&detailsPane(), &HostDetailsPaneModel::saveRequested);
        detailsPane().exportPartyLog();
        ASSERT_EQ(requested.count(), 1);
        EXPECT_EQ(requested.at(0).at(1).toUrl().toLocalFile(), folder);
        EXPECT_EQ(requested.at(0).at(2).toString(), QString::fromLatin1(c.suggested));
        EXPECT_EQ(requested.at(0).at(0).toUrl().toLocalFile(), QDir(folder).filePath(QString::fromLatin1(c.suggested)));
        detailsPane().saveRejected();
        for (const QString& name : c.present) EXPECT_EQ(contents(QDir(folder).filePath(name)), "earlier export");
    }
}

// A file that exists is never replaced silently: the question comes first; "Replace" writes
// the whole new text, anything else goes back to the panel and leaves the file as it was.
TEST_F(PartyLogExport, AnExistingFileIsReplacedOnlyWhenThePersonSaysSo) {
    const QString path = QDir(dir_.path()).filePath(QStringLiteral("party.txt"));
    write(path, "old");
    QSignalSpy asked(&detailsPane(), &HostDetailsPaneModel::replaceRequested);
    QSignalSpy reopened(&detailsPane(), &HostDetailsPaneModel::saveRequested);
    detailsPane().exportPartyLog();
    detailsPane().saveAccepted(QUrl::fromLocalFile(path), QUrl::fromLocalFile(dir_.path()));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), QStringLiteral("\u201Cparty.txt\u201D already exists. Do you want to replace it?"));
    EXPECT_TRUE(asked.at(0).at(1).toString().contains(QDir(dir_.path()).dirName()));
    EXPECT_EQ(contents(path), "old");
    EXPECT_TRUE(detailsPane().savePanelOpen());
    // While the question is open, the panel's late answers change nothing.
    detailsPane().saveRejected();
    EXPECT_TRUE(detailsPane().savePanelOpen());

    // "Cancel": back to the panel in that folder, with a free name; the old file stays.
    detailsPane().replaceDeclined();
    ASSERT_EQ(reopened.count(), 2);
    EXPECT_EQ(reopened.at(1).at(1).toUrl().toLocalFile(), dir_.path());
    EXPECT_EQ(reopened.at(1).at(2).toString(), QStringLiteral("party-2.txt"));
    EXPECT_EQ(contents(path), "old");
    EXPECT_TRUE(detailsPane().savePanelOpen());

    // The same file again, and "Replace".
    detailsPane().saveAccepted(QUrl::fromLocalFile(path), QUrl::fromLocalFile(dir_.path()));
    ASSERT_EQ(asked.count(), 2);
    detailsPane().replaceConfirmed();
    EXPECT_EQ(contents(path), QByteArray::fromStdString(commands_.exportText));
    EXPECT_FALSE(detailsPane().savePanelOpen());
    EXPECT_TRUE(detailsPane().exportError().isEmpty());
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("party.txt")});
    // A late answer to a question no longer asked does nothing.
    detailsPane().replaceConfirmed();
    detailsPane().replaceDeclined();
    EXPECT_EQ(reopened.count(), 2);
}

// A relative answer (a name as typed) is saved in the folder the panel showed, never in the
// process's working folder; "~/" means the home folder.
TEST_F(PartyLogExport, ATypedNameIsSavedWhereThePanelWas) {
    const QString panelFolder = QDir(dir_.path()).filePath(QStringLiteral("shown"));
    ASSERT_TRUE(QDir().mkpath(panelFolder));
    const QString working = QDir::currentPath();
    struct Case {
        QString typed;
        QString written;
    };
    const Case cases[] = {
        {QStringLiteral("typed.txt"), QDir(panelFolder).filePath(QStringLiteral("typed.txt"))},
        {QStringLiteral("../up.txt"), QDir(dir_.path()).filePath(QStringLiteral("up.txt"))},
        {QStringLiteral("~/home.txt"), home_.path(QStringLiteral("home.txt"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        exportAnswering([&](HostDetailsPaneModel& d, const QUrl&) {
            d.saveAccepted(QUrl::fromLocalFile(c.typed), QUrl::fromLocalFile(panelFolder));
        });
        EXPECT_EQ(contents(c.written), QByteArray::fromStdString(commands_.exportText));
        EXPECT_FALSE(QFile::exists(QDir(working).filePath(QFileInfo(c.typed).fileName())));
        EXPECT_TRUE(detailsPane().exportError().isEmpty());
    }
    EXPECT_EQ(dayLogLines(), 0);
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
        {"a folder's name",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/party.txt");
             QDir().mkpath(path);
             return path;
         },
         [] {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QDir(dir_.path()).filePath(QString::number(index++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = c.target(folder);
        const bool wasFile = QFileInfo(path).isFile();
        const QByteArray before = wasFile ? contents(path) : QByteArray();
        const int logged = dayLogLines();
        exportAnswering([&](HostDetailsPaneModel& d, const QUrl&) {
            c.during();
            d.saveAccepted(QUrl::fromLocalFile(path));
            if (d.savePanelOpen()) d.replaceConfirmed();  // the old file: the person said "Replace"
            enforced.reset();
            limit.reset();
        });
        ::chmod(folder.toLocal8Bit().constData(), 0755);
        EXPECT_TRUE(detailsPane().exportError().startsWith(QStringLiteral("Could not save the party log: ")))
            << detailsPane().exportError().toStdString();
        EXPECT_GT(detailsPane().exportError().size(), QStringLiteral("Could not save the party log: ").size());
        ASSERT_EQ(dayLogLines(), logged + 1);
        EXPECT_NE(commands_.calls.back().find("Party log export failed: " + path.toStdString()), std::string::npos)
            << commands_.calls.back();
        if (wasFile)
            EXPECT_EQ(contents(path), before);
        else
            EXPECT_FALSE(QFileInfo(path).isFile());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  wasFile ? QStringList{QStringLiteral("party.txt")} : QStringList());
    }
    // The next save that works clears the error.
    const QString path = QDir(dir_.path()).filePath(QStringLiteral("later.txt"));
    exportAnswering([&](HostDetailsPaneModel& d, const QUrl&) { d.saveAccepted(QUrl::fromLocalFile(path)); });
    EXPECT_TRUE(detailsPane().exportError().isEmpty());
    EXPECT_EQ(contents(path), QByteArray::fromStdString(commands_.exportText));
}

TEST_F(PartyLogExport, ACancelWritesNothingAndSaysNothing) {
    const auto callsBefore = commands_.calls;
    exportAnswering([](HostDetailsPaneModel& d, const QUrl&) { d.saveRejected(); });
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(detailsPane().exportError().isEmpty());
    EXPECT_EQ(commands_.calls, callsBefore);
    // A late answer with no panel open does nothing.
    detailsPane().saveAccepted(QUrl::fromLocalFile(QDir(dir_.path()).filePath(QStringLiteral("late.txt"))));
    EXPECT_FALSE(QFile::exists(QDir(dir_.path()).filePath(QStringLiteral("late.txt"))));
}

// An OK that names no file to write is not a silent cancel: the pane and the day log say so.
TEST_F(PartyLogExport, AnAnswerNamingNoFileIsSaid) {
    for (const QUrl& answer : {QUrl(), QUrl(QStringLiteral("https://example.org/party.txt"))}) {
        SCOPED_TRACE(answer.toString().toStdString());
        const int logged = dayLogLines();
        exportAnswering([&](HostDetailsPaneModel& d, const QUrl&) { d.saveAccepted(answer); });
        EXPECT_EQ(detailsPane().exportError(),
                  QStringLiteral("Could not save the party log: the save panel named no file"));
        EXPECT_EQ(dayLogLines(), logged + 1);
    }
}

}  // namespace
}  // namespace velvane::testing
