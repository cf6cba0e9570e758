// The repair wait dialog and its animated picture.
#include "app/repairwaitdlg.h"

#include "platform/queued.h"

#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

// The program's own pictures live in a resource library of their own; make sure it is in.
static void initProgramImages() {
    // The macro declares an external function, so it must be expanded outside any namespace or the
    // link fails.
    Q_INIT_RESOURCE(program_images);
}

namespace kv::app {

namespace {
// The dialog's own texts, as the camera's viewer shows them.
const char kTitle[] = "복원중입니다.";
const char kText[] = "파일 복원중입니다";
const char kGifPath[] = ":/program/gif327-repair-wait.gif";
} // namespace

CPictureEx::CPictureEx(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

bool CPictureEx::Load(const QString& path) {
    Stop();
    delete movie_;
    movie_ = new QMovie(path, QByteArray(), this);
    if (!movie_->isValid()) {
        // With movie_ null again, Draw and Stop do nothing and frameCount answers 0.
        delete movie_;
        movie_ = nullptr;
        return false;
    }
    movie_->setCacheMode(QMovie::CacheAll);
    setMovie(movie_);
    // A frame must be decoded before currentImage has a size; the label is then pinned to it.
    movie_->jumpToFrame(0);
    setFixedSize(movie_->currentImage().size());
    return true;
}

void CPictureEx::Draw() {
    if (!movie_) return;
    if (movie_->frameCount() > 1)
        movie_->start(); // QMovie keeps each frame's delay and disposal and loops
    else
        movie_->jumpToFrame(0);
}

void CPictureEx::Stop() {
    if (movie_) movie_->stop();
}

int CPictureEx::frameCount() const {
    return movie_ ? movie_->frameCount() : 0;
}

bool CPictureEx::playing() const {
    return movie_ && movie_->state() == QMovie::Running;
}

RepairWaitDlg::RepairWaitDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    initProgramImages();
    setObjectName(QString::fromLatin1(kObjectName));
    setWindowTitle(QString::fromUtf8(kTitle));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(QString::fromUtf8(kText), this);
    text_->setObjectName(QStringLiteral("1006"));
    text_->setAlignment(Qt::AlignCenter);
    picture_ = new CPictureEx(this);
    picture_->setObjectName(QStringLiteral("1007"));
    picture_->Load(QString::fromLatin1(kGifPath));
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    cancel_ = new QPushButton(this);
    cancel_->hide();
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    layout->addWidget(text_);
    layout->addWidget(picture_, 0, Qt::AlignCenter);
    layout->addWidget(progress_);
    layout->addWidget(cancel_, 0, Qt::AlignCenter);
    fitSize();
}

void RepairWaitDlg::fitSize() {
    // The previous call left minimum and maximum equal; unless both are lifted, adjustSize cannot
    // follow a longer text or the newly shown button.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(size());
}

void RepairWaitDlg::setTexts(const QString& title, const QString& text) {
    setWindowTitle(title);
    text_->setText(text);
    fitSize();
}

void RepairWaitDlg::setCancel(const QString& label, std::function<void()> onCancel) {
    onCancel_ = std::move(onCancel);
    cancel_->setText(label);
    cancel_->show();
    fitSize();
}

void RepairWaitDlg::reject() {
    // With a callback set, Cancel and Escape only report the wish and the dialog stays open;
    // whoever set the callback hides it once the work has ended.
    if (onCancel_)
        onCancel_();
    else
        QDialog::reject();
}

void RepairWaitDlg::showOver(QWidget* over) {
    setProgress(0);
    if (over) {
        const QPoint centre = over->mapToGlobal(over->rect().center());
        // The dialog's own centre is subtracted to get its top left corner: a 200x100 dialog over
        // a centre at (500, 400) moves to (401, 351).
        move(centre - rect().center());
    }
    show();
    raise();
    picture_->Draw();
    repaint();
}

void RepairWaitDlg::setProgress(double fraction) {
    // Rounding keeps whole percents intact: 29 / 100.0 * 100 falls just below 29 and would be cut
    // to 28.
    progress_->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)));
}

// The returned function touches only the shared atomic on the caller's thread; the bar is set by a
// posted call that event() runs on the dialog's thread. It holds a bare pointer to the dialog,
// which must outlive its use. Starting at -1 lets the first 0 through.
std::function<void(double)> RepairWaitDlg::progressFromAnyThread() {
    auto shown = std::make_shared<std::atomic<int>>(-1);
    return [this, shown](double fraction) {
        const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
        // Repeated percents post nothing: 0.501 and 0.509 both give 50, so frequent progress calls
        // do not flood the event queue.
        if (shown->exchange(percent) == percent) return;
        platform::postCall(this, [this, percent] { setProgress(percent / 100.0); });
    };
}

bool RepairWaitDlg::event(QEvent* e) {
    return platform::runPostedCall(e) || QDialog::event(e);
}

int RepairWaitDlg::progress() const {
    return progress_->value();
}

QString RepairWaitDlg::text() const {
    return text_->text();
}

void RepairWaitDlg::hideEvent(QHideEvent* event) {
    // A hidden dialog does not go on decoding frames; showOver starts the picture again through
    // Draw.
    picture_->Stop();
    QDialog::hideEvent(event);
}

} // namespace kv::app
