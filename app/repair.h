// Repair of a recording that does not play: the worker ThreadRepair with its wait dialog, and
// the file steps around the rebuild that keep the broken recording safe.
#pragma once

#include "repair/repair.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kv::app {

class CChildView;
class RepairWaitDlg;

// Language texts of the repair.
namespace repairtext {
inline constexpr unsigned NoReference = 211, Repaired = 212, Failed = 214, CopyFailed = 215,
                          Cancel = 260, Cancelled = 268;
}

struct RepairFileResult {
    bool ok = false;
    bool cancelled = false;         // the progress asked to stop; the folder is as it was
    bool workingFileFailed = false; // the rebuilt file could not be made or put in place (215)
    std::string keptAs; // the name the broken file carries now: on success, and on a failure
                        // that could not give it its own name back
    std::string error;  // failure: what went wrong, for the diagnostic log
};

// Rebuilds `broken` from `reference`. The rebuilt file is written beside the broken one under a
// temporary name and checked (it opens and has frames); only then does the broken file become
// "original_" + its name (or "original_N_" + its name when that is taken: nothing is ever
// overwritten) and the rebuilt file take its name. On failure the folder is as it was (but for
// the rare rename that fails both ways: keptAs then names the broken file). The progress
// answering false stops it before the broken file is renamed, the folder as it was.
// Paths are the file system's bytes.
RepairFileResult repairFile(const std::string& broken, const std::string& reference,
                            const repair::Progress& progress = {});

// The repair worker of the main view: one repair at a time, on a thread of its own, with the
// wait dialog shown meanwhile; its Cancel (or Escape) stops the repair at its next progress
// point, and so does the worker's end. Everything it needs from the view and the catalogue is taken
// on the GUI thread when it starts, so the GUI may change or delete the entry meanwhile; its
// messages are shown, and the catalogue entry renewed, on the GUI thread when it ends.
class RepairWorker : public QObject {
public:
    explicit RepairWorker(CChildView& view);
    ~RepairWorker() override; // waits for a running repair to end

    // startRepair(key): false when the worker cannot start.
    bool startRepair(const std::u16string& key);
    bool running() const { return running_; }
    RepairWaitDlg* waitDialog() const { return dialog_; }

protected:
    bool event(QEvent* e) override; // runs the end of a repair, posted by its thread

private:
    struct Job {
        std::u16string key;
        std::string front; // paths as the catalogue holds them: bytes
        std::optional<std::string> rear;
        int rearFrames = 0;
        std::string frontReference, rearReference; // empty: none
    };
    struct Outcome {
        std::vector<unsigned> messages;
        std::vector<QString> keptAs;     // new names of the broken files, for the user
        std::vector<QString> strandedAs; // names of broken files a failed repair could not put back
        bool changed = false;            // a file was repaired
        bool cancelled = false;
    };
    void threadRepair(const Job& job);
    RepairFileResult repairOne(const std::string& broken, const std::string& reference, double from,
                               double to, Outcome& outcome);
    void finish(const Job& job, const Outcome& outcome);

    CChildView& view_;
    RepairWaitDlg* dialog_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false}; // asked by Cancel; the repair under way stops
};

} // namespace kv::app
