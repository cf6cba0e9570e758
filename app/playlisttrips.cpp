// The playlist by trip: header rows for the trips the recordings belong to.
#include "app/playlistdlg.h"

#include "app/timetext.h"
#include "app/trackdata.h"
#include "app/trackexport.h"
#include "catalogue/imported_track.h"
#include "metadata/recording.h"
#include "settings/preferences.h"
#include "skin/controls/skinlistctrl.h"

#include <QDateTime>
#include <QMetaObject>
#include <QTimeZone>

#include <cmath>
#include <unordered_map>

namespace kv::app {

namespace {

constexpr unsigned kTextParking = 203;
// The headers' text colour: warm, so a trip stands apart from its recordings.
const QColor kHeaderText(0xF0, 0xC8, 0x70);

// A count of seconds on the names' plain clock (no time zone) as a date and time.
QDateTime clockOf(double seconds) {
    return QDateTime::fromSecsSinceEpoch(std::int64_t(std::floor(seconds)), QTimeZone::utc());
}

QString lengthText(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    return s >= 3600 ? QString::asprintf("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60)
                     : QString::asprintf("%ld:%02ld", s / 60, s % 60);
}

} // namespace

QString tripHeaderText(const Trip& trip, bool open, int unitOfSpeed,
                       const std::function<QString(unsigned)>& text) {
    const QDateTime start = clockOf(double(trip.start)), end = clockOf(trip.end);
    QString line = open ? QStringLiteral(u"\u25BE ") : QStringLiteral(u"\u25B8 ");
    if (trip.kind == TripKind::Parking) line += text(kTextParking) + QStringLiteral(u"  ");
    // The span by the camera's clock, as its names give it.
    line +=
        text(clocktext::Camera)
            .arg(start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(u"\u2013") +
                 end.toString(start.date() == end.date() ? QStringLiteral("HH:mm:ss")
                                                         : QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    line += QStringLiteral("  ") + lengthText(trip.duration());
    if (!trip.statsRead) return line + QStringLiteral(u"  \u2026");
    line += QStringLiteral("  ") + distanceText(trip.distanceMetres, unitOfSpeed) +
            QStringLiteral("  %1 %2")
                .arg(speedForDisplay(trip.topSpeedKnots, unitOfSpeed))
                .arg(unitOfSpeed == 1 ? QStringLiteral("mph") : QStringLiteral("km/h"));
    if (!trip.marks.empty())
        line += QStringLiteral("  ") + text(PlaylistDlg::kMarksHeading) + QStringLiteral(": ") +
                QString::number(trip.marks.size());
    return line;
}

int PlaylistDlg::rowOf(const QTreeWidgetItem* it) const {
    if (!it) return -1;
    const QVariant row = it->data(0, kRowRole);
    return row.isValid() ? row.toInt() : -1;
}

int PlaylistDlg::headerOf(const QTreeWidgetItem* it) const {
    if (!it) return -1;
    const QVariant trip = it->data(0, kTripRole);
    return trip.isValid() ? trip.toInt() : -1;
}

void PlaylistDlg::renumber(std::size_t from) {
    for (std::size_t r = from; r < rows_.size(); ++r)
        rows_[r]->setData(0, kRowRole, int(r));
}

void PlaylistDlg::onTripRightClick(int header, QPoint globalPos) {
    if (!catalogue_ || header < 0 || std::size_t(header) >= trips_.size()) return;
    if (chooseFromMenu({{text(tracktext::MenuItem), kExportTrack}}, globalPos, this, res_) !=
        kExportTrack)
        return;
    std::vector<std::string> fronts, rears;
    for (const TripRecording& r : trips_[std::size_t(header)].recordings) {
        if (r.repeat) continue; // its stretch is another recording's already
        if (const auto front = catalogue_->path(r.key, kFrontChannel)) {
            fronts.push_back(*front);
            rears.push_back(catalogue_->path(r.key, kRearChannel).value_or(std::string()));
        }
    }
    exportTrack(this, fronts, rears, [this](unsigned number) { return text(number); });
}

void PlaylistDlg::showTrips(bool on) {
    if (on == showTrips_) return;
    showTrips_ = on;
    regroup();
}

int PlaylistDlg::tripHeaderCount() const {
    int n = 0;
    for (int i = 0; list_ && i < list_->topLevelItemCount(); ++i)
        n += headerOf(list_->topLevelItem(i)) >= 0 ? 1 : 0;
    return n;
}

void PlaylistDlg::refreshTripHeaders() {
    for (int i = 0; list_ && i < list_->topLevelItemCount(); ++i)
        setHeaderText(list_->topLevelItem(i));
}

QTreeWidgetItem* PlaylistDlg::tripHeader(int header) const {
    for (int i = 0; list_ && i < list_->topLevelItemCount(); ++i)
        if (headerOf(list_->topLevelItem(i)) >= 0 && header-- == 0) return list_->topLevelItem(i);
    return nullptr;
}

int PlaylistDlg::tripStartRow(int trip) const {
    if (trip < 0 || std::size_t(trip) >= trips_.size()) return -1;
    // The first recording by time that is listed, repeats passed over while another is there.
    int fallback = -1;
    for (const TripRecording& r : trips_[std::size_t(trip)].recordings)
        for (std::size_t row = 0; row < rows_.size(); ++row)
            if (rowKey(int(row)) == r.key) {
                if (!r.repeat) return int(row);
                if (fallback < 0) fallback = int(row);
            }
    return fallback;
}

void PlaylistDlg::setHeaderText(QTreeWidgetItem* header) {
    const int trip = headerOf(header);
    if (trip < 0 || std::size_t(trip) >= trips_.size()) return;
    header->setText(0, tripHeaderText(trips_[std::size_t(trip)], header->isExpanded(),
                                      readPreferences().unitOfSpeed,
                                      [this](unsigned n) { return text(n); }));
}

void PlaylistDlg::regroup() {
    regroupPending_ = false;
    ++generation_; // figures being read belong to the trips before

    if (!list_) return;
    QTreeWidgetItem* marked = item(markedRow_);
    // Every recording item leaves the tree (kept); the headers go.
    while (list_->topLevelItemCount() > 0) {
        QTreeWidgetItem* top = list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
        if (headerOf(top) >= 0) {
            (void)top->takeChildren();
            delete top;
        }
    }
    trips_.clear();
    std::vector<QTreeWidgetItem*> shown;
    shown.reserve(rows_.size());
    // Lengths not read yet are read on the worker; the rows stay flat until they come.
    if (showTrips_ && catalogue_ && !readLengths()) {
        trips_ = catalogue_->trips(readTripGap());
        std::unordered_map<std::u16string, int> tripOfKey;
        for (std::size_t t = 0; t < trips_.size(); ++t) {
            for (const TripRecording& r : trips_[t].recordings)
                tripOfKey.emplace(r.key, int(t));
            const auto read = figures_.find(trips_[t].recordings.front().key);
            if (read != figures_.end() &&
                read->second.recordings.size() == trips_[t].recordings.size())
                trips_[t] = read->second;
        }
        // Headers in the order their first row is met; each trip's rows under it in row order.
        std::vector<std::pair<int, std::vector<QTreeWidgetItem*>>> groups;
        std::unordered_map<int, std::size_t> groupOfTrip;
        for (QTreeWidgetItem* it : rows_) {
            const auto found = tripOfKey.find(rowKey(rowOf(it)));
            const int trip = found == tripOfKey.end() ? -1 : found->second;
            if (trip < 0) {
                groups.push_back({-1, {it}});
                continue;
            }
            auto [at, made] = groupOfTrip.emplace(trip, groups.size());
            if (made) groups.push_back({trip, {}});
            groups[at->second].second.push_back(it);
        }
        for (auto& [trip, items] : groups) {
            shown.insert(shown.end(), items.begin(), items.end());
            if (trip < 0) {
                list_->addTopLevelItem(items.front());
                continue;
            }
            auto* header = new QTreeWidgetItem;
            header->setData(0, kTripRole, trip);
            header->setForeground(0, kHeaderText);
            list_->addTopLevelItem(header);
            header->setFirstColumnSpanned(true);
            header->addChildren(QList<QTreeWidgetItem*>(items.begin(), items.end()));
            setHeaderText(header);
        }
    } else {
        shown = rows_;
        for (QTreeWidgetItem* it : rows_)
            list_->addTopLevelItem(it);
    }
    rows_ = std::move(shown);
    renumber(0);
    markedRow_ = marked ? rowOf(marked) : -1;
    list_->setItemsExpandable(showTrips_);
    setMarkedRow(markedRow_);
    startIdleWork();
}

bool PlaylistDlg::readLengths() {
    if (lengthsBusy_) return true; // its answer regroups, or reads again when it is stale
    std::vector<DataDirStruct::LengthToRead> files = catalogue_->unreadLengths();
    if (files.empty()) return false;
    if (lengthsWorker_.joinable()) lengthsWorker_.join();
    lengthsBusy_ = true;
    lengthsWorker_ = std::thread([this, gate = lengthsGate_, files = std::move(files)]() mutable {
        if (gate) gate(stopLengths_);
        DataDirStruct::readLengths(files, &stopLengths_);
        // Queued to the panel's thread; dropped when the panel has gone by then.
        QMetaObject::invokeMethod(
            this, [this, read = std::move(files)]() mutable { lengthsRead(std::move(read)); },
            Qt::QueuedConnection);
    });
    return true;
}

void PlaylistDlg::lengthsRead(std::vector<DataDirStruct::LengthToRead> read) {
    lengthsBusy_ = false;
    // Each length is kept only with the entry of its own file, so an answer for a card replaced
    // meanwhile groups nothing; the trips are built again from the catalogue as it is now (a
    // newer card's lengths are read next), or not at all when trips were switched off.
    if (catalogue_) catalogue_->keepLengths(read);
    if (showTrips_) regroup();
}

bool PlaylistDlg::readTripFigures() {
    if (!showTrips_ || !catalogue_ || !list_ || figuresBusy_) return false;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const int trip = headerOf(list_->topLevelItem(i));
        if (trip < 0 || trips_[std::size_t(trip)].statsRead) continue;
        Trip t = trips_[std::size_t(trip)];
        // The worker walks its own copies of the files: nothing of the catalogue goes with it.
        std::vector<std::string> fronts;
        for (const TripRecording& r : t.recordings)
            fronts.push_back(catalogue_->path(r.key, kFrontChannel).value_or(std::string()));
        if (figuresWorker_.joinable()) figuresWorker_.join();
        figuresBusy_ = true;
        figuresWorker_ =
            std::thread([this, generation = generation_, trip, t = std::move(t),
                         fronts = std::move(fronts), threshold = readEventThreshold()]() mutable {
                readTripStats(
                    t, [&](std::size_t r, std::vector<TrackPoint>& track, std::vector<int>& marks) {
                        if (fronts[r].empty()) return false;
                        RecordingMetadata m;
                        m.read(fronts[r]);
                        readRecordingFigures(fronts[r], m, threshold, track, marks);
                        return true;
                    });
                // Queued to the panel's thread; dropped when the panel has gone by then.
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, trip, read = std::move(t)]() mutable {
                        figuresRead(generation, trip, std::move(read));
                    },
                    Qt::QueuedConnection);
            });
        return true;
    }
    return false;
}

void PlaylistDlg::figuresRead(unsigned generation, int trip, Trip read) {
    figuresBusy_ = false;
    figures_[read.recordings.front().key] = read;
    if (generation == generation_ && std::size_t(trip) < trips_.size()) {
        trips_[std::size_t(trip)] = std::move(read);
        for (int i = 0; i < list_->topLevelItemCount(); ++i)
            if (headerOf(list_->topLevelItem(i)) == trip) setHeaderText(list_->topLevelItem(i));
    }
    readTripFigures();
}

} // namespace kv::app
