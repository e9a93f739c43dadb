// Qt Quick Test runner for the panels' tst_*.qml files, with the static Velvane.Panels module
// built in and the software scene graph. The panels' clipboard is a recording fake, reached
// from the tests as `testClipboard` (text: the last copy; copies: how many). `testLists` makes
// the keyed list models the panels take (KeyedListModel), from rows written in the test:
//
//     const lines = testLists.make([{ lineId: 1, line: "one" }])
//     testLists.update(lines, [{ lineId: 2, line: "two" }, { lineId: 1, line: "one" }])

#include "engine/text_clipboard.h"
#include "panels/clipboard.h"
#include "platform/task_queue.h"
#include "viewmodel/keyed_list_model.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Velvane_PanelsPlugin)

class RecordingClipboard : public QObject, public velvane::engine::TextClipboard {
    Q_OBJECT
    Q_PROPERTY(QString text MEMBER text_ NOTIFY changed)
    Q_PROPERTY(int copies MEMBER copies_ NOTIFY changed)

public:
    void setText(const std::string& text) override {
        text_ = QString::fromStdString(text);
        ++copies_;
        emit changed();
    }
    Q_INVOKABLE void reset() {
        text_.clear();
        copies_ = 0;
        emit changed();
    }

signals:
    void changed();

private:
    QString text_;
    int copies_ = 0;
};

// The GUI thread as a queue that only answers isCurrent: the test lists run every call there.
class GuiThreadQueue final : public velvane::platform::TaskQueue {
public:
    [[nodiscard]] const std::string& label() const noexcept override { return label_; }
    void post(velvane::platform::Task task) override { task(); }
    void postAfter(std::chrono::nanoseconds, velvane::platform::Task task) override { task(); }
    void sync(velvane::platform::Task task) override { task(); }
    [[nodiscard]] bool isCurrent() const noexcept override { return QThread::currentThread() == thread_; }
    [[nodiscard]] velvane::platform::TimerHandle repeating(std::chrono::nanoseconds, velvane::platform::Task) override {
        return {};
    }

private:
    std::string label_ = "test.gui";
    QThread* thread_ = QThread::currentThread();
};

// A row is a map of the roles the panels read; its key is its lineId, guestId or requestId.
struct TestRows {
    using Item = QVariantMap;
    using Key = std::string;
    static inline const QList<QByteArray> kRoles{"lineId", "line",        "guestId",   "name",  "quality",
                                                 "muted",  "versionLine", "requestId", "title", "requesterLine"};
    static Key key(const Item& item) {
        for (const char* role : {"lineId", "guestId", "requestId"}) {
            if (item.contains(QLatin1String(role))) return item.value(QLatin1String(role)).toString().toStdString();
        }
        return {};
    }
    static QHash<int, QByteArray> roleNames() {
        QHash<int, QByteArray> names;
        for (int i = 0; i < kRoles.size(); ++i) names.insert(Qt::UserRole + 1 + i, kRoles.at(i));
        return names;
    }
    static QVariant data(const Item& item, int role) {
        const int at = role - Qt::UserRole - 1;
        if (at < 0 || at >= kRoles.size()) return {};
        return item.value(QString::fromLatin1(kRoles.at(at)));
    }
};

class TestLists : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE velvane::viewmodel::KeyedListModelBase* make(const QVariantList& rows) {
        auto* list = new velvane::viewmodel::KeyedListModel<TestRows>(queue_, this);
        update(list, rows);
        return list;
    }
    // The list's rows become `rows`, in their order: the model diffs them as the window's do.
    Q_INVOKABLE void update(velvane::viewmodel::KeyedListModelBase* list, const QVariantList& rows) {
        auto* keyed = dynamic_cast<velvane::viewmodel::KeyedListModel<TestRows>*>(list);
        if (!keyed) return;
        std::vector<QVariantMap> items;
        for (const QVariant& row : rows) items.push_back(row.toMap());
        keyed->update(std::move(items));
    }

private:
    GuiThreadQueue queue_;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        velvane::panels::PanelClipboard::install(&clipboard_);
        engine->rootContext()->setContextProperty(QStringLiteral("testClipboard"), &clipboard_);
        engine->rootContext()->setContextProperty(QStringLiteral("testLists"), &lists_);
    }

private:
    RecordingClipboard clipboard_;
    TestLists lists_;
};

QUICK_TEST_MAIN_WITH_SETUP(velvane_panels_quick, Setup)

#include "quick_test_main.moc"
