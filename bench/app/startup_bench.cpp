// startup_bench [ROUNDS]: times the viewer's start-up from the application object to its first
// shown main window: language file, player start, resource archive decryption and skin load, the
// view's controls and the playlist (goal: at most 500 ms). As a peer in the same run, a bare Qt
// window of the same size is made and shown, which any Qt program pays for.
// Runs where it is started: QT_QPA_PLATFORM=offscreen and SDL_AUDIODRIVER=dummy by default.
#include "app/application.h"
#include "app/mainframe.h"
#include "platform/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs events until the window is on screen; false when it never is.
bool waitExposed(QWidget* w) {
    QElapsedTimer limit;
    limit.start();
    while (!(w->windowHandle() && w->windowHandle()->isExposed())) {
        if (limit.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // A private registry, so the run neither reads nor writes the user's preferences.
    QTemporaryDir dir;
    setenv("KV_REGISTRY_FILE", QFile::encodeName(dir.filePath("registry.ini")).constData(), 1);

    QApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    std::vector<double> viewer, peer;
    QSize size(975, 490);
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        {
            kv::app::CKorvaViewerApp app;
            kv::app::StartOptions options;
            options.singleInstance = false;
            options.view.showLoadingDialog = false;
            if (app.initInstance(options) != kv::app::CKorvaViewerApp::Start::Running ||
                !waitExposed(app.frame())) {
                std::fprintf(
                    stderr,
                    "the viewer did not start (resource archive and language file beside %s?)\n",
                    qPrintable(QCoreApplication::applicationDirPath()));
                return 1;
            }
            viewer.push_back(double(t.nsecsElapsed()) / 1e6);
            size = app.frame()->size();
        }

        t.restart();
        {
            QWidget bare;
            bare.resize(size);
            bare.show();
            if (!waitExposed(&bare)) return 1;
            peer.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }

    const double v = median(viewer), p = median(peer);
    std::printf("start-up to the first shown window, median of %d rounds (first round %.1f ms)\n",
                rounds, viewer.front());
    std::printf("  viewer            %8.1f ms   (goal <= 500 ms: %s)\n", v,
                v <= 500.0 ? "met" : "NOT met");
    std::printf("  bare Qt window    %8.1f ms\n", p);
    std::printf("  ratio viewer/bare %8.1f\n", p > 0 ? v / p : 0.0);
    return v <= 500.0 ? 0 : 2;
}
