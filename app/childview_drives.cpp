// The main view and camera drives: the card notifier, the search for a camera card at
// start-up, and cards that arrive or leave while the viewer runs.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/loadingdlg.h"
#include "app/usblistdlg.h"
#include "skin/controls/taskbarnotifier.h"

#include <QFile>
#include <QLoggingCategory>

namespace kv::app {

Q_DECLARE_LOGGING_CATEGORY(viewLog)

void CChildView::startDrives(const ViewOptions& options) {
    d_->notifier = std::make_unique<skin::CTaskbarNotifier>(this);
    d_->notifier->Create(this);
    d_->notifier->SetFonts();
    d_->notifier->setTextColours(Qt::black, QColor(0, 0, 200));
    if (d_->notifier->LoadPicture()) {
        const QSize size = d_->notifier->pictureSize();
        d_->notifier->SetTextRect(QRect(10, 15, size.width() - 20, size.height() - 40));
    } else {
        qCWarning(viewLog, "the card notifier's picture is missing: arrived cards are not shown");
    }
    d_->notifier->update();

    // Tests hand the viewer a mount table of their own, so it never looks at the machine's disks.
    if (!options.mountTable.empty())
        d_->driveSources.mountTable = options.mountTable;
    else if (const QByteArray table = qgetenv("KV_MOUNT_TABLE"); !table.isEmpty())
        d_->driveSources.mountTable = table.toStdString();
    if (d_->locked)
        d_->waiting.driveSearch = true;
    else
        searchDrives();

    // Cards that come and go from now on reach the view as 0x271C and 0x271D.
    d_->driveWatcher = std::make_unique<DriveWatcher>(
        DriveWatcher::Events{.arrived =
                                 [this](const std::string& mountPoint) {
                                     const QString path = QFile::decodeName(mountPoint.c_str());
                                     platform::sendVolumeArrived(this, path);
                                 },
                             .removed =
                                 [this](const std::string& mountPoint) {
                                     const QString path = QFile::decodeName(mountPoint.c_str());
                                     platform::sendVolumeRemoved(this, path);
                                 }},
        d_->driveSources);
    if (!d_->driveWatcher->start()) qCWarning(viewLog, "arriving cards are not watched for");
}

void CChildView::searchDrives() {
    qCDebug(viewLog, "before Scan drive");
    std::vector<DriveIdentity> drives;
    if (identifyRemovableDrives(drives, d_->driveSources)) {
        const int chosen = chooseDrive(drives, d_->res->Models(), this);
        if (chosen >= 0) {
            ShowLoadProgress(text(text::CardLoading));
            d_->drivePath = QFile::decodeName(drives[size_t(chosen)].mountPoint.c_str());
            openCard(QFile::encodeName(d_->drivePath), false);
        }
    }
    qCDebug(viewLog, "after Scan drive");
}

void CChildView::volumeArrived(const QString& mountPoint) {
    if (d_->locked) {
        d_->waiting.arrivals.push_back(mountPoint);
        return;
    }
    std::uint32_t vid = 0, pid = 0;
    if (!identifyDrive(QFile::encodeName(mountPoint).toStdString(), vid, pid, d_->driveSources))
        return;
    const std::optional<skin::ModelEntry> model =
        d_->res ? d_->res->FindModel(vid, pid) : std::nullopt;
    if (!model) return;
    d_->arrivedDrivePath = mountPoint;
    if (d_->notifier)
        d_->notifier->Show(QStringLiteral("%1 [%2]").arg(text(text::NotifierCaption), model->name));
}

void CChildView::volumeRemoved(const QString& mountPoint) {
    if (!recordingLoaded() || d_->currentKey.empty()) return;
    const auto front = d_->catalogue.path(d_->currentKey, kFrontChannel);
    QByteArray prefix = QFile::encodeName(mountPoint);
    if (!prefix.endsWith('/')) prefix += '/';
    if (!front || !std::string_view(*front).starts_with(prefix.toStdString())) return;
    // The card being played has gone: stop before the players read from a vanished file, and
    // tell the user the recording cannot be played any more.
    qCDebug(viewLog) << "the playing card left:" << mountPoint;
    platform::sendStopPlayback(this, true);
}

} // namespace kv::app
