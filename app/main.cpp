// korvane-viewer [FOLDER|FILE...]: the dash camera recording viewer.
#include "app/application.h"
#include "app/firstpaint.h"
#include "app/mainframe.h"
#include "kv_version.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: korvane-viewer [--screenshot FILE [--screenshot-delay MS]] [--] [FOLDER|FILE...]\n"
    "  Opens a camera card or folder, or adds recording files, and plays the first one.\n"
    "  A recording that lies on a card lists its whole card and plays.\n"
    "  A later start hands its folders and files to the viewer already running.\n"
    "  --screenshot FILE  runs on its own, saves the window to FILE after the delay\n"
    "                     (default 3000 ms) and quits\n"
    "  --version          prints the version\n";

struct CommandLine {
    QByteArrayList paths; // as given, the file system's bytes
    QByteArray screenshot;
    int screenshotDelayMs = 3000;
};

// Reads the arguments before any display is needed, so help and usage errors work without one.
// Answers the exit status when the program should end now (0 after the help, 2 on a usage error).
std::optional<int> readCommandLine(int argc, char** argv, CommandLine& line) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            line.paths << QByteArray(argv[i]);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--screenshot" && i + 1 < argc) {
            line.screenshot = argv[++i];
        } else if (a == "--screenshot-delay" && i + 1 < argc) {
            char* end = nullptr;
            const long ms = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end || ms < 0 || ms > 3600000) {
                std::fprintf(stderr, "korvane-viewer: --screenshot-delay needs milliseconds\n%s",
                             kUsage);
                return 2;
            }
            line.screenshotDelayMs = int(ms);
        } else {
            const bool needsValue = a == "--screenshot" || a == "--screenshot-delay";
            std::fprintf(stderr, "korvane-viewer: %s '%s'\n%s",
                         needsValue ? "missing value for" : "unknown option", argv[i], kUsage);
            return 2;
        }
    }
    return std::nullopt;
}

// path made absolute against the working folder, all as bytes (either may be a name that is not
// UTF-8), with empty and "." steps left out: the running viewer the paths may be handed to works
// in another folder, and a card's folders are known by their place.
QByteArray absolutePath(const QByteArray& path) {
    QByteArray joined = path;
    if (!path.startsWith('/')) {
        std::vector<char> cwd(4096);
        while (!::getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE) return path; // no working folder to go from
            cwd.resize(cwd.size() * 2);
        }
        joined = QByteArray(cwd.data()) + '/' + path;
    }
    QByteArray clean;
    for (const QByteArray& step : joined.split('/'))
        if (!step.isEmpty() && step != ".") clean += '/' + step;
    return clean.isEmpty() ? QByteArray("/") : clean;
}

} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-viewer")) return 0;
    CommandLine line;
    if (const auto status = readCommandLine(argc, argv, line)) return *status;

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane Viewer"));
    // The desktop entry the windows belong to (the X11 class hints and the Wayland app id) and
    // the picture the taskbar shows for them.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvane.Viewer"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/program/icon-256.png")));

    kv::app::StartOptions options;
    for (const QByteArray& path : line.paths)
        options.paths << absolutePath(path);
    const QString screenshot = QFile::decodeName(line.screenshot);
    // A picture of this run's own window: it neither joins nor becomes the running viewer.
    if (!screenshot.isEmpty()) options.singleInstance = false;

    kv::app::CKorvaViewerApp app;
    switch (app.initInstance(options)) {
    case kv::app::CKorvaViewerApp::Start::HandedOver:
        return 0;
    case kv::app::CKorvaViewerApp::Start::Failed:
        return 1;
    case kv::app::CKorvaViewerApp::Start::Running:
        break;
    }
    kv::app::reportFirstPaint(app.frame());
    if (!screenshot.isEmpty()) {
        // A debugging aid: saves the window as it looks after the delay, then quits.
        QTimer::singleShot(line.screenshotDelayMs, [&app, screenshot] {
            if (app.frame()) app.frame()->grab().save(screenshot);
            QApplication::quit();
        });
    }
    return qapp.exec();
}
