// ThreadRepair and the file steps of a repair.
#include "app/repair.h"

#include "app/childview.h"
#include "app/msgbox.h"
#include "app/repairwaitdlg.h"
#include "metadata/file_io.h"
#include "metadata/recording.h"
#include "platform/queued.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

Q_LOGGING_CATEGORY(repairLog, "kv.repair", QtWarningMsg)

namespace kv::app {

namespace {

constexpr int kMaxOriginalNames = 1000;

std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString displayName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool nameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Renames without ever replacing what is at `to`.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (fileCalls().rename(from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

// The rebuilt file opens and has the frames the rebuild wrote.
bool checkRebuilt(const std::string& path, int frames) {
    RecordingMetadata meta;
    meta.read(path);
    if (frames <= 0 || meta.frameCount != frames) return false;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, ("file:" + path).c_str(), nullptr, nullptr) < 0) return false;
    const bool video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
    avformat_close_input(&in);
    return video;
}

} // namespace

RepairFileResult repairFile(const std::string& broken, const std::string& reference,
                            const repair::Progress& progress) {
    RepairFileResult result;
    const std::size_t slash = broken.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : broken.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? broken : broken.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string suffix = dot == std::string::npos ? "" : name.substr(dot);

    // A name of our own beside the broken file, held until the end: removed on every failure.
    std::string rebuiltPath = folder + ".repairing-XXXXXX" + suffix;
    const int fd = ::mkostemps(rebuiltPath.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        result.workingFileFailed = true;
        result.error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return result;
    }
    ::close(fd);
    struct Remover {
        const std::string& path;
        bool keep = false;
        ~Remover() {
            if (!keep) ::unlink(path.c_str());
        }
    } remover{rebuiltPath};

    const repair::Result r = repair::repairRecording(reference, broken, rebuiltPath, progress);
    if (r.status != repair::Status::Ok) {
        result.cancelled = r.status == repair::Status::Cancelled;
        result.workingFileFailed =
            r.status == repair::Status::ReadFailed || r.status == repair::Status::WriteFailed;
        result.error = r.error;
        return result;
    }
    if (!checkRebuilt(rebuiltPath, r.videoFrames)) {
        result.error = "the rebuilt file does not play";
        return result;
    }
    // The last point to stop: from here the broken file changes its name.
    if (progress && !progress(1.0)) {
        result.cancelled = true;
        result.error = "the repair was cancelled";
        return result;
    }

    // The broken file keeps its bytes under a free "original_" name...
    std::string keptPath;
    for (int n = 1; n < kMaxOriginalNames && keptPath.empty(); ++n) {
        const std::string candidate =
            (n == 1 ? std::string("original_") : "original_" + std::to_string(n) + "_") + name;
        const std::string path = folder + candidate;
        if (nameTaken(path)) continue;
        if (renameNoReplace(broken, path)) {
            keptPath = path;
            result.keptAs = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (keptPath.empty()) {
        result.error = "cannot rename " + broken + ": " + std::strerror(errno);
        return result;
    }
    // ...and the rebuilt file takes its name and its permissions; should that fail, the broken
    // file goes back.
    if (struct stat was{}; ::stat(keptPath.c_str(), &was) == 0)
        ::chmod(rebuiltPath.c_str(), was.st_mode & 07777);
    if (!renameNoReplace(rebuiltPath, broken)) {
        result.error = std::string("cannot put the rebuilt file in place: ") + std::strerror(errno);
        result.workingFileFailed = true;
        // Should the broken file not go back either, its new name is told, not dropped.
        if (renameNoReplace(keptPath, broken)) result.keptAs.clear();
        return result;
    }
    remover.keep = true; // its name is the recording's now
    result.ok = true;
    return result;
}

RepairWorker::RepairWorker(CChildView& view) : view_(view), dialog_(new RepairWaitDlg(&view)) {
    dialog_->hide();
}

RepairWorker::~RepairWorker() {
    cancel_ = true; // the view goes: the repair under way stops, leaving the files as they were
    if (thread_.joinable()) thread_.join();
}

bool RepairWorker::startRepair(const std::u16string& key) {
    if (running_) {
        // One repair at a time: the one under way is shown again.
        dialog_->showOver(&view_);
        return true;
    }
    if (thread_.joinable()) thread_.join();

    DataDirStruct& catalogue = view_.catalogue();
    Job job;
    job.key = key;
    if (const auto front = catalogue.path(key, kFrontChannel)) job.front = *front;
    if (const auto rear = catalogue.path(key, kRearChannel)) job.rear = *rear;
    job.rearFrames = catalogue.frameCount(key, kRearChannel);
    job.frontReference = bytes(view_.frontReference());
    job.rearReference = bytes(view_.rearReference());

    cancel_ = false;
    dialog_->setCancel(view_.text(repairtext::Cancel), [this] { cancel_ = true; });
    dialog_->showOver(&view_);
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

RepairFileResult RepairWorker::repairOne(const std::string& broken, const std::string& reference,
                                         double from, double to, Outcome& outcome) {
    const auto show = dialog_->progressFromAnyThread();
    const RepairFileResult r = repairFile(broken, reference, [&](double f) {
        show(from + (to - from) * f);
        return !cancel_;
    });
    if (r.cancelled) {
        outcome.cancelled = true;
    } else if (r.ok) {
        outcome.changed = true;
        if (r.keptAs != "original_" + broken.substr(broken.rfind('/') + 1))
            outcome.keptAs.push_back(displayName(r.keptAs));
    } else {
        qCWarning(repairLog) << broken.c_str() << ":" << r.error.c_str();
        if (r.workingFileFailed) outcome.messages.push_back(repairtext::CopyFailed);
        if (!r.keptAs.empty()) outcome.strandedAs.push_back(displayName(r.keptAs));
    }
    return r;
}

void RepairWorker::threadRepair(const Job& job) {
    Outcome outcome;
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
    if (thread_.joinable()) thread_.join();
    // The entry read the broken files; it is made again so the next open reads the rebuilt
    // ones, also when the broken file's camera boxes had already been read.
    DataDirStruct& catalogue = view_.catalogue();
    if (outcome.changed && catalogue.path(job.key, kFrontChannel) == job.front) {
        catalogue.remove(job.key);
        catalogue.addFile(job.front);
    }
    running_ = false;
    dialog_->hide();
    for (unsigned number : outcome.messages) {
        QString message = view_.text(number);
        if (number == repairtext::Repaired)
            for (const QString& kept : outcome.keptAs)
                message += QStringLiteral("\n\n") + kept;
        if (number == repairtext::CopyFailed)
            for (const QString& stranded : outcome.strandedAs)
                message += QStringLiteral("\n\n") + stranded;
        messageBox(message, MessageKind::Information, &view_);
    }
}

} // namespace kv::app
