// Modal message boxes.
#include "app/msgbox.h"

#include <QMessageBox>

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

int messageBox(const QString& text, MessageKind kind, QWidget* parent) {
    if (hook()) return hook()(text, kind);
    const QString title = QStringLiteral("Korvane Viewer");
    switch (kind) {
    case MessageKind::Question:
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
                       QMessageBox::Yes
                   ? kAnswerYes
                   : kAnswerNo;
    case MessageKind::Error:
        QMessageBox::critical(parent, title, text);
        return kAnswerOk;
    case MessageKind::Information:
        break;
    }
    QMessageBox::information(parent, title, text);
    return kAnswerOk;
}

} // namespace kv::app
