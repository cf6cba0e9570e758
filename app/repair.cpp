// ThreadRepair and the file steps of a repair.
#include "app/repair.h"

#include "app/childview.h"
#include "app/msgbox.h"
#include "app/repairwaitdlg.h"
#include "metadata/recording.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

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

bool nameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Renames without ever replacing what is at `to`.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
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

RepairFileResult repairFile(const QString& broken, const QString& reference,
                            const repair::Progress& progress) {
    RepairFileResult result;
    const QFileInfo info(broken);
    const QString folder = info.absolutePath() + QLatin1Char('/');
    const QString name = info.fileName();

    // A name of our own beside the broken file, held until the end: removed on every failure.
    QTemporaryFile rebuilt(folder + QStringLiteral(".repairing-XXXXXX.") + info.suffix());
    if (!rebuilt.open()) {
        result.workingFileFailed = true;
        result.error = QStringLiteral("cannot create a file in ") + folder;
        return result;
    }
    rebuilt.close();
    const std::string rebuiltPath = bytes(rebuilt.fileName());
    const repair::Result r =
        repair::repairRecording(bytes(reference), bytes(broken), rebuiltPath, progress);
    if (r.status != repair::Status::Ok) {
        result.workingFileFailed =
            r.status == repair::Status::ReadFailed || r.status == repair::Status::WriteFailed;
        result.error = QString::fromStdString(r.error);
        return result;
    }
    if (!checkRebuilt(rebuiltPath, r.videoFrames)) {
        result.error = QStringLiteral("the rebuilt file does not play");
        return result;
    }

    // The broken file keeps its bytes under a free "original_" name...
    const std::string brokenPath = bytes(broken);
    std::string keptPath;
    for (int n = 1; n < kMaxOriginalNames && keptPath.empty(); ++n) {
        const QString candidate = n == 1 ? QStringLiteral("original_") + name
                                         : QStringLiteral("original_%1_").arg(n) + name;
        const std::string path = bytes(folder + candidate);
        if (nameTaken(path)) continue;
        if (renameNoReplace(brokenPath, path)) {
            keptPath = path;
            result.keptAs = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (keptPath.empty()) {
        result.error = QStringLiteral("cannot rename ") + broken + QStringLiteral(": ") +
                       QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    // ...and the rebuilt file takes its name; should that fail, the broken file goes back.
    if (!renameNoReplace(rebuiltPath, brokenPath)) {
        result.error = QStringLiteral("cannot put the rebuilt file in place: ") +
                       QString::fromLocal8Bit(std::strerror(errno));
        result.workingFileFailed = true;
        result.keptAs.clear();
        if (!renameNoReplace(keptPath, brokenPath))
            qCWarning(repairLog) << "the broken recording stays as" << keptPath.c_str();
        return result;
    }
    rebuilt.setAutoRemove(false); // its name is the recording's now
    result.ok = true;
    return result;
}

RepairWorker::RepairWorker(CChildView& view) : view_(view), dialog_(new RepairWaitDlg(&view)) {
    dialog_->hide();
}

RepairWorker::~RepairWorker() {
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
    if (const auto front = catalogue.path(key, kFrontChannel))
        job.front = QFile::decodeName(QByteArray::fromStdString(*front));
    if (const auto rear = catalogue.path(key, kRearChannel))
        job.rear = QFile::decodeName(QByteArray::fromStdString(*rear));
    job.rearFrames = catalogue.frameCount(key, kRearChannel);
    job.frontReference = view_.frontReference();
    job.rearReference = view_.rearReference();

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

RepairFileResult RepairWorker::repairOne(const QString& broken, const QString& reference,
                                         double from, double to, Outcome& outcome) {
    int shown = -1;
    const RepairFileResult r = repairFile(broken, reference, [&](double f) {
        const int percent = static_cast<int>((from + (to - from) * f) * 100);
        if (percent == shown) return;
        shown = percent;
        QMetaObject::invokeMethod(
            this, [this, percent] { dialog_->setProgress(percent / 100.0); }, Qt::QueuedConnection);
    });
    if (r.ok) {
        outcome.changed = true;
        if (r.keptAs != QStringLiteral("original_") + QFileInfo(broken).fileName())
            outcome.keptAs.push_back(r.keptAs);
    } else {
        qCWarning(repairLog) << broken << ":" << r.error;
        if (r.workingFileFailed) outcome.messages.push_back(repairtext::CopyFailed);
    }
    return r;
}

void RepairWorker::threadRepair(const Job& job) {
    Outcome outcome;
    const bool rearBroken = job.rear && job.rearFrames <= 0;
    if (job.frontReference.isEmpty()) {
        outcome.messages.push_back(repairtext::NoReference);
    } else if (job.front.isEmpty() ||
               !repairOne(job.front, job.frontReference, 0, rearBroken ? 0.5 : 1, outcome).ok) {
        outcome.messages.push_back(repairtext::Failed);
    } else if (!rearBroken) {
        outcome.messages.push_back(repairtext::Repaired);
    } else if (job.rearReference.isEmpty()) {
        outcome.messages.push_back(repairtext::NoReference);
    } else {
        const bool ok = repairOne(*job.rear, job.rearReference, 0.5, 1, outcome).ok;
        outcome.messages.push_back(ok ? repairtext::Repaired : repairtext::Failed);
    }
    QMetaObject::invokeMethod(
        this, [this, job, outcome] { finish(job, outcome); }, Qt::QueuedConnection);
}

void RepairWorker::finish(const Job& job, const Outcome& outcome) {
    if (thread_.joinable()) thread_.join();
    // The entry read the broken files; it is made again so the next open reads the rebuilt
    // ones, also when the broken file's camera boxes had already been read.
    DataDirStruct& catalogue = view_.catalogue();
    const std::string front = QFile::encodeName(job.front).toStdString();
    if (outcome.changed && catalogue.path(job.key, kFrontChannel) == front) {
        catalogue.remove(job.key);
        catalogue.addFile(front);
    }
    running_ = false;
    dialog_->hide();
    for (unsigned number : outcome.messages) {
        QString message = view_.text(number);
        if (number == repairtext::Repaired)
            for (const QString& kept : outcome.keptAs)
                message += QStringLiteral("\n\n") + kept;
        messageBox(message, MessageKind::Information, &view_);
    }
}

} // namespace kv::app
