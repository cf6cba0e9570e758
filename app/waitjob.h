// Long work the user waits for: a card scan, the signature check of a long recording. The work
// runs on a thread of its own while the GUI thread goes on serving events (the pictures keep
// playing, the windows repaint); once the work tells a size at or above a threshold, the wait
// dialog shows its progress and a Cancel button.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

namespace kv::app {

// What the work sees of its wait; every call may come from the work's thread.
class WaitControl {
public:
    // The work's size in units of its own; the dialog is shown when it reaches the threshold.
    void begin(std::uint64_t total);
    // Units done so far; false once the user has cancelled, and the work should stop.
    bool progress(std::uint64_t done);
    bool cancelled() const { return cancelled_; }
    // For work that tells (done, total), starting at 0, and stops when answered false.
    bool tell(std::uint64_t done, std::uint64_t total) {
        if (done == 0) begin(total);
        return progress(done);
    }

private:
    friend class WaitRun;
    std::uint64_t threshold_ = 0;
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> cancelled_{false};
    std::function<void()> show_;
    std::function<void(double)> showProgress_;
};

struct WaitTexts {
    QString title, text, cancel;
};

enum class WaitOutcome {
    Done,      // the work ran to its end and the GUI took that end
    Cancelled, // the user cancelled before the GUI took the end: drop what it made
    Quitting,  // the application is quitting before the work's end: drop it, tell nobody
    Busy,      // another wait is under way; the work did not run
};

// Runs work(control) and returns when it has ended, the dialog (if shown) centred over `over`.
// A threshold of 0 shows the dialog at once, before the work starts.
// Until the dialog shows, the user's input waits for the end of the work; while it shows, it is
// modal. One wait at a time.
WaitOutcome runWaitJob(QWidget* over, const WaitTexts& texts, std::uint64_t threshold,
                       const std::function<void(WaitControl&)>& work);

} // namespace kv::app
