// ThreadRepair: the repair worker of the main view and its wait dialog.
#include "app/repair.h"

#include "app/msgbox.h"
#include "app/repairwaitdlg.h"
#include "catalogue/data_dir.h"
#include "platform/queued.h"

#include <QFile>
#include <QLoggingCategory>

// Rebuilds unplayable recordings on a second thread while the GUI thread keeps the catalogue and
// the messages to itself. startRepair gathers the inputs into a Job and starts threadRepair, which
// passes the front file and, when it is broken too, the rear file through repairOne and collects
// the results in an Outcome. A posted call carries that Outcome back to finish on the GUI thread.
// running_ stays set until finish has joined the thread, and cancel_ is the flag that stops the
// work.
Q_LOGGING_CATEGORY(repairLog, "kv.repair", QtWarningMsg)

namespace kv::app {

namespace {

std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString displayName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

RepairWorker::RepairWorker(RepairHost& view)
    : view_(view), dialog_(new RepairWaitDlg(view.dialogOwner())) {
    dialog_->hide();
}

RepairWorker::~RepairWorker() {
    cancel_ = true; // the view goes: the repair under way stops, leaving the files as they were
    if (thread_.joinable()) thread_.join();
}

bool RepairWorker::startRepair(const std::u16string& key) {
    if (running_) {
        // One repair at a time: the one under way is shown again.
        dialog_->showOver(view_.dialogOwner());
        return true;
    }
    // Assigning a new thread to a std::thread that is still joinable would end the program, so any
    // earlier one is joined first.
    if (thread_.joinable()) thread_.join();

    DataDirStruct& catalogue = view_.catalogue();
    Job job;
    job.key = key;
    // A key without a front path leaves job.front empty, which threadRepair reports as Failed.
    if (const auto front = catalogue.path(key, kFrontChannel)) job.front = *front;
    if (const auto rear = catalogue.path(key, kRearChannel)) job.rear = *rear;
    job.rearFrames = catalogue.frameCount(key, kRearChannel);
    job.frontReference = bytes(view_.frontReference());
    job.rearReference = bytes(view_.rearReference());

    // Reset before the thread starts; a true left by an earlier cancel would stop the new repair
    // at its first progress point.
    cancel_ = false;
    dialog_->setCancel(view_.text(repairtext::Cancel), [this] { cancel_ = true; });
    dialog_->showOver(view_.dialogOwner());
    running_ = true;
    try {
        thread_ = std::thread([this, job] { threadRepair(job); });
    } catch (const std::system_error&) {
        running_ = false;
        dialog_->hide();
        return false;
    }
    return true;
}

repair::RepairFileResult RepairWorker::repairOne(const std::string& broken,
                                                 const std::string& reference, double from,
                                                 double to, Outcome& outcome) {
    const auto show = dialog_->progressFromAnyThread();
    const repair::RepairFileResult r = repair::repairFile(broken, reference, [&](double f) {
        // Maps this file's own share onto its slice of the bar: for a rear file, from 0.5 to 1, f
        // = 0.4 shows 0.5 + 0.5 * 0.4 = 0.7.
        show(from + (to - from) * f);
        return !cancel_;
    });
    if (r.cancelled) {
        outcome.cancelled = true;
    } else if (r.ok) {
        outcome.changed = true;
        // The user is told the kept name only when it is not the expected one: for /card/a.avi
        // that is original_a.avi. A path without a slash works too, as npos + 1 wraps to 0.
        if (r.keptAs != "original_" + broken.substr(broken.rfind('/') + 1))
            outcome.keptAs.push_back(displayName(r.keptAs));
        if (!r.incomplete.empty())
            outcome.lacking.push_back(displayName(broken.substr(broken.rfind('/') + 1)) +
                                      QStringLiteral(": ") + QString::fromStdString(r.incomplete));
    } else {
        qCWarning(repairLog) << broken.c_str() << ":" << r.error.c_str();
        if (r.workingFileFailed) outcome.messages.push_back(repairtext::CopyFailed);
        if (!r.keptAs.empty()) outcome.strandedAs.push_back(displayName(r.keptAs));
    }
    return r;
}

void RepairWorker::threadRepair(const Job& job) {
    Outcome outcome;
    // A rear file counts as broken when the catalogue has its path but no frames; the front then
    // fills only the first half of the progress.
    const bool rearBroken = job.rear && job.rearFrames <= 0;
    if (job.frontReference.empty()) {
        outcome.messages.push_back(repairtext::NoReference);
    } else if (job.front.empty() ||
               !repairOne(job.front, job.frontReference, 0, rearBroken ? 0.5 : 1, outcome).ok) {
        outcome.messages.push_back(repairtext::Failed);
    } else if (!rearBroken) {
        outcome.messages.push_back(repairtext::Repaired);
    } else if (job.rearReference.empty()) {
        outcome.messages.push_back(repairtext::NoReference);
    } else {
        const bool ok = repairOne(*job.rear, job.rearReference, 0.5, 1, outcome).ok;
        outcome.messages.push_back(ok ? repairtext::Repaired : repairtext::Failed);
    }
    // Cancelled is all the user is told; a front repaired before the rear's cancel stays so.
    if (outcome.cancelled) outcome.messages = {repairtext::Cancelled};
    platform::postCall(this, [this, job, outcome] { finish(job, outcome); });
}

bool RepairWorker::event(QEvent* e) {
    return platform::runPostedCall(e) || QObject::event(e);
}

void RepairWorker::finish(const Job& job, const Outcome& outcome) {
    // The call was posted as the thread's last step, so this join hardly waits.
    if (thread_.joinable()) thread_.join();
    // The entry read the broken files; it is made again so the next open reads the rebuilt
    // ones, also when the broken file's camera boxes had already been read.
    DataDirStruct& catalogue = view_.catalogue();
    // The entry may have been deleted or replaced during the repair; comparing paths keeps a
    // removed recording from being added back.
    if (outcome.changed && catalogue.path(job.key, kFrontChannel) == job.front) {
        catalogue.remove(job.key);
        catalogue.addFile(job.front);
    }
    running_ = false;
    dialog_->hide();
    for (unsigned number : outcome.messages) {
        QString message = view_.text(number);
        if (number == repairtext::Repaired)
            for (const auto* notes : {&outcome.keptAs, &outcome.lacking})
                for (const QString& note : *notes)
                    message += QStringLiteral("\n\n") + note;
        if (number == repairtext::CopyFailed)
            for (const QString& stranded : outcome.strandedAs)
                message += QStringLiteral("\n\n") + stranded;
        messageBox(message, MessageKind::Information, view_.dialogOwner());
    }
}

} // namespace kv::app
