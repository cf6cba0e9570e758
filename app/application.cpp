// Start-up of the viewer.
#include "app/application.h"

#include "app/display.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/singleinstance.h"
#include "platform/language.h"

#include <QFileInfo>
#include <QTimer>

#include <clocale>

namespace kv::app {

// Brings the viewer up in stages: the C locale and display values, then the single-instance check,
// the language file and last the main frame. initInstance returns at the first stage that ends the
// start, so a start that hands over its paths builds no window. Paths from later starts come in
// through takeHandOver, which shows them in the frame already there.
CKorvaViewerApp::CKorvaViewerApp() {
    std::setlocale(LC_ALL, "");
    initDisplayValues();
}

// The frame goes first, while the instance it may still be reached through exists.
CKorvaViewerApp::~CKorvaViewerApp() {
    frame_.reset();
    instance_.reset();
}

CKorvaViewerApp::Start CKorvaViewerApp::initInstance(const StartOptions& options) {
    if (options.singleInstance) {
        instance_ = std::make_unique<SingleInstance>(
            options.instanceName.isEmpty() ? SingleInstance::defaultName() : options.instanceName);
        if (instance_->handOver(options.paths)) return Start::HandedOver;
        // No first instance answered: this start becomes it. A failure to listen only means
        // later starts run on their own.
        instance_->listen();
        instance_->setHandler([this](const QByteArrayList& paths) { takeHandOver(paths); });
    }

    const std::string languagePath = options.languageFile.toStdString();
    if (platform::loadLanguageLibrary(languagePath) != platform::LanguageLoad::Loaded) {
        const QString failure =
            options.languageFile.isEmpty()
                ? QString::fromStdString(platform::languageLoadFailureText())
                : QStringLiteral("Load %1 fail!!").arg(QFileInfo(options.languageFile).fileName());
        messageBox(failure, MessageKind::Error);
        return Start::Failed;
    }

    frame_ = std::make_unique<CMainFrame>();
    if (!frame_->create(options.view)) {
        frame_.reset();
        return Start::Failed;
    }
    frame_->show();
    frame_->updateShape();
    frame_->repaint();
    if (!options.paths.isEmpty()) {
        // Copied, because the lambda runs from the event loop, when options may be gone. With the
        // frame as context object, Qt drops the call if the frame is destroyed first.
        const QByteArrayList paths = options.paths;
        // After the first paint, so the window is up while the card is read.
        QTimer::singleShot(0, frame_.get(), [this, paths] {
            if (frame_ && frame_->view()) frame_->view()->openPaths(paths, true);
        });
    }
    return Start::Running;
}

void CKorvaViewerApp::takeHandOver(const QByteArrayList& paths) {
    // The handler is installed before the frame is made, so a call may find none.
    if (!frame_) return;
    frame_->showNormal();
    frame_->raise();
    frame_->activateWindow();
    if (frame_->view() && !paths.isEmpty()) frame_->view()->openPaths(paths, true);
}

} // namespace kv::app
