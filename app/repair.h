// Repair of a recording that does not play: the worker ThreadRepair with its wait dialog (the
// file steps around the rebuild are the repair library's repairFile).
#pragma once

#include "repair/repair_file.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QWidget;

namespace kv {
class DataDirStruct;
}

namespace kv::app {

// What the repair worker asks of the main view.
class RepairHost {
public:
    virtual DataDirStruct& catalogue() = 0;
    // The files of the last playable recording, the repair's references; empty: none.
    virtual QString frontReference() const = 0;
    virtual QString rearReference() const = 0;
    virtual QString text(unsigned number) const = 0;
    virtual QWidget* dialogOwner() = 0; // the window the wait dialog and the messages show over

protected:
    ~RepairHost() = default;
};
class RepairWaitDlg;

// Language texts of the repair.
namespace repairtext {
inline constexpr unsigned NoReference = 211, Repaired = 212, Failed = 214, CopyFailed = 215,
                          Cancel = 260, Cancelled = 268;
}

// The repair worker of the main view: one repair at a time, on a thread of its own, with the
// wait dialog shown meanwhile; its Cancel (or Escape) stops the repair at its next progress
// point, and so does the worker's end. Everything it needs from the view and the catalogue is taken
// on the GUI thread when it starts, so the GUI may change or delete the entry meanwhile; its
// messages are shown, and the catalogue entry renewed, on the GUI thread when it ends.
class RepairWorker : public QObject {
public:
    explicit RepairWorker(RepairHost& view);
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
        std::vector<QString> lacking;    // what rebuilt files lack (a sound, a damaged end)
        bool changed = false;            // a file was repaired
        bool cancelled = false;
    };
    void threadRepair(const Job& job);
    repair::RepairFileResult repairOne(const std::string& broken, const std::string& reference,
                                       double from, double to, Outcome& outcome);
    void finish(const Job& job, const Outcome& outcome);

    RepairHost& view_;
    RepairWaitDlg* dialog_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false}; // asked by Cancel; the repair under way stops
};

} // namespace kv::app
