// The wait for long work: its thread, the nested event loop and the wait dialog.
#include "app/waitjob.h"

#include "app/repairwaitdlg.h"
#include "platform/queued.h"

#include <QEventLoop>
#include <QWidget>

#include <thread>

namespace kv::app {

void WaitControl::begin(std::uint64_t total) {
    total_ = total;
    if (total >= threshold_ && show_) show_();
}

bool WaitControl::progress(std::uint64_t done) {
    const std::uint64_t total = total_;
    if (showProgress_) showProgress_(total ? double(done) / double(total) : 0.0);
    return !cancelled_;
}

// The one run under way, on the GUI thread.
class WaitRun {
public:
    static WaitOutcome run(QWidget* over, const WaitTexts& texts, std::uint64_t threshold,
                           const std::function<void(WaitControl&)>& work) {
        static bool running = false;
        if (running) return WaitOutcome::Busy;
        running = true;
        struct Reset {
            ~Reset() { running = false; }
        } reset;

        RepairWaitDlg dialog(over);
        dialog.setObjectName(QStringLiteral("WaitDlg"));
        dialog.setTexts(texts.title, texts.text);
        dialog.setWindowModality(Qt::ApplicationModal);
        // A card announced by the drive watcher is opened under the loading dialog, which stays
        // on top: Cancel must not be hidden below it.
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
        QEventLoop loop;
        bool finished = false, cancelled = false, shown = false, quitting = false;
        WaitControl control;
        control.threshold_ = threshold;
        control.showProgress_ = dialog.progressFromAnyThread();
        dialog.setCancel(texts.cancel, [&] {
            cancelled = true;
            control.cancelled_ = true;
            loop.exit();
        });
        if (threshold == 0) {
            dialog.showOver(over);
            shown = true;
        } else {
            control.show_ = [&] {
                platform::postCall(&dialog, [&] {
                    dialog.showOver(over);
                    shown = true;
                    loop.exit(); // entered again with the user's input let through
                });
            };
        }

        std::thread worker([&] {
            work(control);
            platform::postCall(&dialog, [&] {
                finished = true;
                loop.exit();
            });
        });
        while (!finished && !cancelled) {
            const bool wasShown = shown;
            loop.exec(wasShown ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
            // Neither the end, the dialog nor Cancel: the application is quitting.
            if (!finished && !cancelled && shown == wasShown) quitting = true;
            if (quitting) break;
        }
        control.cancelled_ = cancelled || quitting;
        worker.join();
        dialog.hide();
        return quitting    ? WaitOutcome::Quitting
               : cancelled ? WaitOutcome::Cancelled
                           : WaitOutcome::Done;
    }
};

WaitOutcome runWaitJob(QWidget* over, const WaitTexts& texts, std::uint64_t threshold,
                       const std::function<void(WaitControl&)>& work) {
    return WaitRun::run(over, texts, threshold, work);
}

} // namespace kv::app
