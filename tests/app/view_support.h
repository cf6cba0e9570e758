// Helpers shared by the tests that run the whole main view: fixture paths, small generated cards,
// text messages, waiting while events are served, watching the wait dialog of long work.
#pragma once

#include "app/childview.h"
#include "app/display.h"
#include "app/mainframe.h"
#include "app/repairwaitdlg.h"
#include "platform/language.h"
#include "platform/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

namespace kvtest {

inline QString binDir() {
    return qEnvironmentVariable("KV_BIN_DIR");
}
// The generated sample card of the build's fixtures.
inline QString cardDir() {
    return qEnvironmentVariable("KV_FIXTURE_DIR") + QStringLiteral("/card");
}

// One moment of a generated card: the time its names give, whether a rear file is beside the
// front, whether it holds a jolt.
struct CardRecording {
    const char* time;
    bool rear = true;
    bool impact = false;
};

// How the recordings of a generated card are made.
struct CardShape {
    int seconds = 2;
    int width = 320, height = 180;
    bool cameraClock = false; // the camera's clock reads the time of the name
};

// A card at root (its Blackbox and Event folders) holding each recording's front and rear
// "<time>_F_norm.mp4" in Blackbox from the sample generator, the i-th driven with seed i + 1.
inline ::testing::AssertionResult makeCard(const QString& root,
                                           std::span<const CardRecording> recordings,
                                           const CardShape& shape = {}) {
    const QString folder = root + QStringLiteral("/Blackbox");
    if (!QDir().mkpath(folder) || !QDir().mkpath(root + QStringLiteral("/Event")))
        return ::testing::AssertionFailure() << "cannot make the card's folders";
    for (int seed = 1; const CardRecording& r : recordings) {
        const QString time = QString::fromLatin1(r.time);
        for (const char* channel : {"front", "rear"}) {
            if (!r.rear && channel[0] == 'r') continue;
            QStringList args = {QStringLiteral("--seconds"), QString::number(shape.seconds),
                                QStringLiteral("--width"),   QString::number(shape.width),
                                QStringLiteral("--height"),  QString::number(shape.height),
                                QStringLiteral("--seed"),    QString::number(seed)};
            if (shape.cameraClock) {
                QString clock = time;
                clock.remove(QLatin1Char('_')).remove(QLatin1Char('h')).remove(QLatin1Char('m'));
                clock.remove(QLatin1Char('s'));
                args << QStringLiteral("--time") << clock;
            }
            args << QStringLiteral("--channel") << QString::fromLatin1(channel);
            if (r.impact) args << QStringLiteral("--impact");
            const QString out = folder + QStringLiteral("/%1_%2_norm.mp4")
                                             .arg(time, channel[0] == 'f' ? QStringLiteral("F")
                                                                          : QStringLiteral("R"));
            args << out;
            const int code =
                QProcess::execute(binDir() + QStringLiteral("/korvane-sample-recording"), args);
            if (code != 0)
                return ::testing::AssertionFailure()
                       << "the sample generator ended with " << code << " on " << out.toStdString();
        }
        ++seed;
    }
    return ::testing::AssertionSuccess();
}

// Waits, serving events, until done() or the limit; answers done().
template <typename F> bool waitFor(F done, int limitMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// What the viewer finds before its frame starts: its registry in `registryFile`, the built
// language file and the display values. False when the language file does not load.
inline bool prepareViewer(const QString& registryFile) {
    qputenv("KV_REGISTRY_FILE", registryFile.toLocal8Bit());
    if (kv::platform::loadLanguageLibrary(
            (binDir() + QStringLiteral("/KorvaneViewerRes.dat")).toStdString()) !=
        kv::platform::LanguageLoad::Loaded)
        return false;
    kv::app::initDisplayValues();
    return true;
}

// The main frame, shown, on the built archive unless options name another; null when it does
// not start.
inline std::unique_ptr<kv::app::CMainFrame> createFrame(kv::app::ViewOptions options = {}) {
    auto frame = std::make_unique<kv::app::CMainFrame>();
    if (options.archivePath.isEmpty())
        options.archivePath = binDir() + QStringLiteral("/ResStorage.dat");
    if (!frame->create(options)) return nullptr;
    frame->show();
    return frame;
}

inline kv::app::ViewOptions withoutLoadingDialog() {
    kv::app::ViewOptions options;
    options.showLoadingDialog = false;
    return options;
}

// The whole viewer as it starts (prepareViewer, then createFrame) without its loading dialog;
// null when it does not start. options gives the rest of how it starts.
inline std::unique_ptr<kv::app::CMainFrame> startViewer(const QString& registryFile,
                                                        kv::app::ViewOptions options = {}) {
    if (!prepareViewer(registryFile)) return nullptr;
    options.showLoadingDialog = false;
    return createFrame(options);
}

// Watches for the wait dialog being shown: records the progress it shows from then on and, when
// asked, presses its Cancel button at once, before the GUI thread can take the work's end.
class WaitWatcher : public QObject {
public:
    bool cancel = false;
    bool quit = false; // asks the application to quit instead
    int shown = 0;
    std::vector<int> values;
    QString title, text;

    WaitWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~WaitWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || watched->objectName() != QLatin1String("WaitDlg"))
            return false;
        auto* dialog = dynamic_cast<kv::app::RepairWaitDlg*>(watched);
        if (!dialog) return false;
        ++shown;
        title = dialog->windowTitle();
        text = dialog->text();
        auto* bar = dialog->findChild<QProgressBar*>();
        values.push_back(bar->value());
        QObject::connect(bar, &QProgressBar::valueChanged, this,
                         [this](int v) { values.push_back(v); });
        if (cancel) dialog->cancelButton()->click();
        if (quit) QCoreApplication::exit(0);
        return false;
    }
};

} // namespace kvtest
