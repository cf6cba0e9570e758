// korvane-viewer [FOLDER|FILE...]: the dash camera recording viewer.
#include "app/application.h"
#include "app/mainframe.h"
#include "kv_version.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-viewer")) return 0;
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane Viewer"));

    kv::app::StartOptions options;
    QString screenshot;
    int screenshotDelayMs = 3000;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::printf(
                "usage: korvane-viewer [--screenshot FILE [--screenshot-delay MS]] "
                "[FOLDER|FILE...]\n"
                "  Opens a camera card or folder, or adds recording files, and plays the first "
                "one.\n"
                "  A later start hands its folders and files to the viewer already running.\n"
                "  --screenshot FILE  runs on its own, saves the window to FILE after the delay\n"
                "                     (default 3000 ms) and quits\n");
            return 0;
        }
        if (a == QLatin1String("--screenshot") && i + 1 < args.size()) {
            screenshot = args[++i];
            // A picture of this run's own window: it neither joins nor becomes the running viewer.
            options.singleInstance = false;
        } else if (a == QLatin1String("--screenshot-delay") && i + 1 < args.size()) {
            screenshotDelayMs = args[++i].toInt();
        } else {
            options.paths << QDir::current().absoluteFilePath(a);
        }
    }

    kv::app::CKorvaViewerApp app;
    switch (app.initInstance(options)) {
    case kv::app::CKorvaViewerApp::Start::HandedOver:
        return 0;
    case kv::app::CKorvaViewerApp::Start::Failed:
        return 1;
    case kv::app::CKorvaViewerApp::Start::Running:
        break;
    }
    if (!screenshot.isEmpty()) {
        // A debugging aid: saves the window as it looks after the delay, then quits.
        QTimer::singleShot(screenshotDelayMs, [&app, screenshot] {
            if (app.frame()) app.frame()->grab().save(screenshot);
            QApplication::quit();
        });
    }
    return qapp.exec();
}
