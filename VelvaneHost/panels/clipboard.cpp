/*
 * Passes copied text to the installed clipboard, or to the desktop's when none is installed. The
 * target is looked up at each copy, so install() also affects later copies from existing QML.
 */
#include "panels/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velvane::panels {
namespace {

// Returns a reference to the pointer so that install() can assign through it.
engine::TextClipboard*& installed() {
    static engine::TextClipboard* clipboard = nullptr;
    return clipboard;
}

}  // namespace

void QtTextClipboard::setText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

PanelClipboard::PanelClipboard(QObject* parent) : QObject(parent) {}

void PanelClipboard::install(engine::TextClipboard* clipboard) { installed() = clipboard; }

void PanelClipboard::setText(const QString& text) {
    static QtTextClipboard desktop;
    engine::TextClipboard* target = installed() ? installed() : &desktop;
    target->setText(text.toStdString());
}

}  // namespace velvane::panels
