// The loading dialog.
#include "app/loadingdlg.h"

#include "kv_version.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace kv::app {

// Builds a small frameless window that stays on top, with a status line above a version line, and
// paints its own gradient background. New text arrives through onMessage, which puts it straight
// into the status label; statusText reads it back from there, so no second copy is kept. Until the
// first message the label shows its waiting text.
LoadingMsgDlg::LoadingMsgDlg(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setModal(false);
    setFixedSize(320, 110);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 28, 18, 12);
    status_ = new QLabel(QStringLiteral("Waiting..."), this);
    status_->setObjectName(QStringLiteral("status"));
    version_ = new QLabel(QStringLiteral("Version: ") + QStringLiteral(KV_VERSION_STRING), this);
    version_->setObjectName(QStringLiteral("version"));
    version_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // A QLabel draws its text in the palette's WindowText colour, so the light blue is set there.
    for (QLabel* label : {status_, version_}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor(141, 236, 255));
        label->setPalette(pal);
    }
    layout->addWidget(status_);
    layout->addStretch(1);
    layout->addWidget(version_);
}

LoadingMsgDlg::~LoadingMsgDlg() = default;

QString LoadingMsgDlg::statusText() const {
    return status_->text();
}
QString LoadingMsgDlg::versionText() const {
    return version_->text();
}

platform::LResult LoadingMsgDlg::onMessage(unsigned message, platform::WParam,
                                           platform::LParam lParam) {
    // Both tests are needed: the pointer may be null, and text of another message must not reach
    // the status line.
    if (const QString* text = platform::messageText(message, lParam);
        text && message == platform::msg::LoadingText) {
        status_->setText(*text);
        // Start-up runs on the GUI thread without returning to the loop: show the line now.
        if (isVisible()) status_->repaint();
    }
    return 0;
}

void LoadingMsgDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(44, 62, 92));
    g.setColorAt(1, QColor(16, 22, 34));
    p.fillRect(rect(), g);
    p.setPen(QColor(90, 120, 170));
    // A one-pixel outline reaches one pixel past the rectangle's size, so 319 x 109 keeps the
    // right and bottom edges inside the 320 x 110 window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kv::app
