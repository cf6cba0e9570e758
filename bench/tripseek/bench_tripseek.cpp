// korvane-bench-tripseek: seeks on the position slider of the whole main view while a trip
// plays at 1x, alternately inside the recording shown (the players seek) and into another
// recording of the trip (it is opened, then its players seek), each timed from the slider's
// release to the first picture at the target (or within three pictures before it) in both
// channels.
//
//   korvane-bench-tripseek CARD [--seeks K]
//
// CARD is a card or folder whose first row begins a trip of two recordings or more. The last
// line reads: inside_median_ms=… across_median_ms=… across_max_ms=… goal_ms=150 ratio=<across
// median / inside median>.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/display.h"
#include "app/mainframe.h"
#include "app/moviewnd.h"
#include "app/msgbox.h"
#include "platform/language.h"
#include "platform/messages.h"
#include "skin/controls/basewnd.h"
#include "tools/framecode/framecode.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kv::app;

namespace {

constexpr double kGoalMs = 150;
constexpr int kSlack = 3; // pictures a seek may land before its target

int frameShown(MovieWndDlg* window) {
    const QImage picture = window->lastPicture().convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull()) return -1;
    return kv::framecode::decodeFrameIndex(picture.constBits(), picture.width(), picture.height(),
                                           int(picture.bytesPerLine()));
}

// Serves events for ms milliseconds.
void serve(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

struct Figures {
    std::vector<double> ms;
    std::vector<double> calls; // of them, the view's handling of the release itself
    double median() const {
        if (ms.empty()) return -1;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double max() const { return ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()); }
    void print(const char* what) const {
        double sum = 0;
        for (double v : ms)
            sum += v;
        double held = 0;
        for (double v : calls)
            held += v;
        std::printf("%s: count=%zu mean_ms=%.0f median_ms=%.0f max_ms=%.0f (the view's own "
                    "handling: mean_ms=%.0f)\n",
                    what, ms.size(), ms.empty() ? -1 : sum / double(ms.size()), median(), max(),
                    calls.empty() ? -1 : held / double(calls.size()));
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    int seeks = 10;
    const char* card = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seeks") == 0 && i + 1 < argc)
            seeks = std::max(2, std::atoi(argv[++i]));
        else if (!card && argv[i][0] != '-')
            card = argv[i];
    }
    if (!card) {
        std::fprintf(stderr, "usage: korvane-bench-tripseek CARD [--seeks K]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("KV_REGISTRY_FILE", config.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    const QString bin = QCoreApplication::applicationDirPath();
    if (kv::platform::loadLanguageLibrary(
            (bin + QStringLiteral("/KorvaneViewerRes.dat")).toStdString()) !=
        kv::platform::LanguageLoad::Loaded) {
        std::fprintf(stderr, "no language file beside the program\n");
        return 1;
    }
    initDisplayValues();
    setMessageBoxHook([](const QString& text, MessageKind) {
        std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
        return kAnswerOk;
    });
    CMainFrame frame;
    ViewOptions options;
    options.archivePath = bin + QStringLiteral("/ResStorage.dat");
    options.showLoadingDialog = false;
    if (!frame.create(options)) return 1;
    frame.show();
    CChildView& view = *frame.view();
    const ViewState& state = ViewProbe::state(view);
    kv::platform::sendOpenFolder(&view, QString::fromLocal8Bit(card));
    if (state.playlist->rowCount() < 2 || !view.openRow(0) || !state.timeline.active()) {
        std::fprintf(stderr, "the first row of %s begins no trip of several recordings\n", card);
        return 1;
    }
    const std::vector<TimelineStretch> stretches = state.timeline.stretches;
    MovieWndDlg* windows[2] = {view.videoWindow(0), view.videoWindow(1)};

    Figures inside, across;
    int other = 1; // the stretch the next seek across goes to
    for (int k = 0; k < seeks; ++k) {
        serve(400); // playing a while at 1x
        // A seek that missed its target leaves the trip playing on; at its end it is closed.
        if (!state.timeline.active() && (!view.openRow(0) || !state.timeline.active())) {
            std::fprintf(stderr, "the trip could not be opened again\n");
            return 1;
        }
        const bool goAcross = k % 2 == 1;
        const int stretch = goAcross ? other : state.timeline.current;
        if (goAcross) other = state.timeline.current;
        const TimelineStretch& s = stretches[std::size_t(stretch)];
        const double fraction = 0.2 + 0.6 * ((k * 7) % seeks) / double(seeks);
        const double into = fraction * s.seconds;
        const int step = int(std::lround((s.from + into) * kTimelineStepsPerSecond));
        QElapsedTimer t;
        t.start();
        kv::platform::sendScroll(&view, {kv::skin::scrollcode::EndScroll, ctl::Position, step});
        (goAcross ? across : inside).calls.push_back(double(t.nsecsElapsed()) / 1e6);
        // Both channels at the target (their own frame rates from their frame counts).
        int targets[2] = {-1, -1};
        for (int c = 0; c < 2; ++c) {
            const int frames = state.catalogue.frameCount(s.key, c);
            if (frames > 0 && view.channelPlayer(c)) targets[c] = int(into / s.seconds * frames);
        }
        // Each channel by its own first picture at the target: one may pass on from it before
        // the other shows its own.
        bool reached[2] = {targets[0] < 0, targets[1] < 0};
        while (!(reached[0] && reached[1]) && t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            for (int c = 0; c < 2; ++c) {
                const int shown = frameShown(windows[c]);
                if (!reached[c] && shown >= targets[c] - kSlack && shown <= targets[c] + 1)
                    reached[c] = true;
            }
        }
        const bool done = reached[0] && reached[1];
        if (!done) {
            std::printf("seek %d (%s) did not reach its target: front %d of %d, rear %d of %d\n", k,
                        goAcross ? "across" : "inside", frameShown(windows[0]), targets[0],
                        frameShown(windows[1]), targets[1]);
            continue;
        }
        (goAcross ? across : inside).ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    inside.print("seek inside the recording");
    across.print("seek into another recording");
    const double ratio = inside.median() > 0 ? across.median() / inside.median() : -1;
    std::printf("inside_median_ms=%.0f across_median_ms=%.0f across_max_ms=%.0f goal_ms=%.0f "
                "ratio=%.2f\n",
                inside.median(), across.median(), across.max(), kGoalMs, ratio);
    setMessageBoxHook({});
    return across.max() >= 0 && across.max() <= kGoalMs ? 0 : 3;
}
