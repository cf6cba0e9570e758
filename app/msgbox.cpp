// Modal message boxes.
#include "app/msgbox.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>

namespace kv::app {

namespace {
MessageBoxHook& hook() {
    static MessageBoxHook h;
    return h;
}
} // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook h) {
    MessageBoxHook old = std::move(hook());
    hook() = std::move(h);
    return old;
}

namespace {
// The boxes whose event loop is running, innermost last.
QList<QPointer<QMessageBox>>& openBoxes() {
    static QList<QPointer<QMessageBox>> boxes;
    return boxes;
}
} // namespace

int openMessageBoxes() {
    return int(openBoxes().size());
}

void closeMessageBoxes() {
    for (const QPointer<QMessageBox>& box : openBoxes())
        if (box) box->reject();
}

int messageBox(const QString& text, MessageKind kind, QWidget* parent) {
    if (hook()) return hook()(text, kind);
    const QString title = QStringLiteral("Korvane Viewer");
    // On the heap, so that whatever happens to the parent while the box's loop runs, nothing
    // frees the box under its own call.
    QPointer<QMessageBox> box = new QMessageBox(
        kind == MessageKind::Question ? QMessageBox::Question
        : kind == MessageKind::Error  ? QMessageBox::Critical
                                      : QMessageBox::Information,
        title, text,
        kind == MessageKind::Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
        parent);
    if (kind == MessageKind::Question) box->setEscapeButton(QMessageBox::No);
    openBoxes().append(box);
    box->exec();
    openBoxes().removeAll(box);
    openBoxes().removeAll(nullptr);
    const bool yes = box && box->clickedButton() == box->button(QMessageBox::Yes);
    delete box.data();
    if (kind == MessageKind::Question) return yes ? kAnswerYes : kAnswerNo;
    return kAnswerOk;
}

} // namespace kv::app
