// Clip export from the main view: the marks on the position slider, their keys and menu, and the
// export dialog that writes the clip as long work under the wait dialog.
#include "app/clipexport.h"
#include "app/keys.h"

#include "app/capture.h"

#include "app/childview.h"
#include "app/childview_hosts.h"
#include "app/childview_state.h"
#include "app/msgbox.h"
#include "app/skinmenu.h"
#include "app/timetext.h"
#include "app/trackdata.h"
#include "app/trackexport.h"
#include "app/waitjob.h"
#include "clip/facts.h"
#include "clip/picture.h"
#include "clip/trip_files.h"
#include "enhance/privacy.h"
#include "enhance/zonesdlg.h"
#include "metadata/duration.h"
#include "player/player.h"
#include "skin/controls/painter.h"
#include "skin/controls/sliderctrlex.h"
#include "views/mapdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace kv::app {

namespace {

// The export's progress, in units of the wait.
constexpr std::uint64_t kPermille = 1000;

// Keys of the marks and the export; no other control of the main frame takes them.

QString bytesToName(const std::string& path) {
    // Paths are kept as the file system's bytes. They are decoded as file names, the reverse of
    // the encodeName used for the folders, so names survive the round trip.
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Writes minutes, seconds and tenths. Rounding to tenths comes before the split, so 59.96 gives
// 1:00.0 and not 0:60.0; 75.26 gives 1:15.3. A negative time shows as 0:00.0, and minutes run on
// past 60.
QString clock(double seconds) {
    const int tenths = int(std::lround(std::max(0.0, seconds) * 10));
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

} // namespace

// --- the burned-in text
// ---------------------------------------------------------------------------

QRect burnInTextRect(int width, int height) {
    // The box's height is a twelfth of the picture's, at least 12 pixels, with half of that as
    // margin. A picture of 1920 by 1080 gives a box at 45, 945 that is 1440 wide and 90 high; a
    // narrow picture limits the width to its own less the margins.
    const int h = std::max(12, height / 12);
    return QRect(h / 2, height - h - h / 2, std::min(width - h, h * 16), h);
}

// Draws the time and speed of one frame onto the picture in place. A part without data is left
// out, and with neither part nothing is drawn, not even the dark box.
void drawBurnInText(QImage& picture, const BurnInText& text, int frame) {
    QStringList parts;
    // The frame's time is the start plus its number times the seconds per frame: frame 90 at a
    // thirtieth of a second adds 3000 milliseconds. The label holds the placeholder that the time
    // is put into.
    if (text.start.isValid())
        parts << text.timeLabel.arg(
            text.start.addMSecs(qint64(std::llround(frame * text.secondsPerFrame * 1000)))
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The frame number indexes the speeds directly, so frames past the end of the list show the
    // time alone.
    if (frame >= 0 && frame < int(text.speedKnots.size()))
        parts << speedText(text.speedKnots[size_t(frame)], text.speedUnit).trimmed() +
                     (text.speedUnit == 1 ? QStringLiteral(" mph") : QStringLiteral(" km/h"));
    if (parts.isEmpty()) return;
    const QRect box = burnInTextRect(picture.width(), picture.height());
    QPainter painter(&picture);
    painter.fillRect(box, QColor(0, 0, 0, 160));
    QFont font = painter.font();
    // The letters take seven tenths of the box: 63 pixels in a box of 90.
    font.setPixelSize(std::max(8, box.height() * 7 / 10));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(box.height() / 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     parts.join(QStringLiteral("   ")));
}

// --- the view's side
// ------------------------------------------------------------------------------

void CChildView::installClipKeys() {
    if (d_->positionSlider) {
        // Without skin resources the slider keeps the mark colour it has.
        if (d_->res)
            d_->positionSlider->setMarkColour(skin::toQColor(d_->res->GetComboHighlightColour(1)));
        // This policy makes the slider send the signal connected below instead of handling the
        // context menu itself; the point comes in the slider's coordinates, hence the mapping to
        // global ones.
        d_->positionSlider->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(d_->positionSlider, &QWidget::customContextMenuRequested, this,
                [this](QPoint at) { showPositionMenu(d_->positionSlider->mapToGlobal(at)); });
    }
}

// Shows the menu of marks at a point of the screen. A choice goes through onCommand under the
// command's number, so the menu itself holds no logic of the marks.
void CChildView::showPositionMenu(QPoint globalPos) {
    QMenu menu(this);
    styleMenu(menu, d_->res.get());
    const bool loaded = recordingLoaded();
    // Text number, command and whether it is enabled. Clearing depends on a mark being set for the
    // recording shown, the other items on a loaded recording.
    const std::tuple<unsigned, int, bool> items[] = {
        {cliptext::MarkStart, cmd::ClipStart, loaded},
        {cliptext::MarkEnd, cmd::ClipEnd, loaded},
        {cliptext::ClearMarks, cmd::ClipClear, d_->clipMarks[0] >= 0 || d_->clipMarks[1] >= 0},
        {cliptext::ExportClip, cmd::ClipExport, loaded},
        {text::NextMark, cmd::NextMark, loaded},
        {text::PreviousMark, cmd::PreviousMark, loaded}};
    for (const auto& [number, id, enabled] : items) {
        QAction* action = menu.addAction(text(number));
        action->setData(id);
        action->setEnabled(enabled);
        // Shown beside the item; the key table acts on the key itself.
        action->setShortcut(commandKey(id));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    // The menu runs until it is closed and gives null when dismissed without a choice.
    if (QAction* chosen = menu.exec(globalPos)) onCommand(chosen->data().toInt());
}

// Sets mark 0 (start) or 1 (end) at the present position, as a fraction of the recording from 0 to
// 1. Nothing orders the two here; those who use them take the smaller as the start.
void CChildView::setClipMark(int which) {
    if (!recordingLoaded() || which < 0 || which > 1) return;
    player::VideoState* playing = d_->frontPlayer ? d_->frontPlayer : d_->rearPlayer;
    double at = player::PlayerGetPosition(playing);
    if (at < 0) // the channel ended: the slider stands at the end
        at = positionSliderMax() > 0 ? double(positionSliderPos()) / positionSliderMax() : 0;
    d_->clipMarks[which] = std::clamp(at, 0.0, 1.0);
    // Any earlier trip mark in this place is dropped first. Within a trip the mark is also stored
    // with its recording's key, so it keeps its meaning when another recording is opened.
    d_->clipMarkTrip[which] = {};
    if (d_->timeline.active()) d_->clipMarkTrip[which] = {d_->currentKey, d_->clipMarks[which]};
    if (d_->positionSlider) d_->positionSlider->SetMarks(clipMarkOnSlider(0), clipMarkOnSlider(1));
}

// Gives the place of a mark on the slider as it is laid out now, or a negative value when unset. A
// trip mark is found by its recording: fraction 0.5 in a stretch from 60 lasting 60 of 240 seconds
// stands at 0.375, whichever recording is shown.
double CChildView::clipMarkOnSlider(int which) const {
    const TripTimeline& line = d_->timeline;
    const ViewState::TripClipMark& mark = d_->clipMarkTrip[which];
    if (line.active() && !mark.key.empty() && line.total > 0)
        for (const TimelineStretch& s : line.stretches)
            if (s.key == mark.key) return (s.from + mark.fraction * s.seconds) / line.total;
    // Reached outside a trip, without a trip mark, or when the mark's recording is not on the time
    // line.
    return sliderFraction(d_->clipMarks[which]);
}

// Unsets both marks of the recording shown, -1 meaning unset. With keepTrip the marks tied to
// recordings by key remain, so clipMarkOnSlider can place them again.
void CChildView::clearClipMarks(bool keepTrip) {
    d_->clipMarks[0] = d_->clipMarks[1] = -1;
    if (!keepTrip) d_->clipMarkTrip[0] = d_->clipMarkTrip[1] = {};
    // Both marks leave the slider even when trip marks are kept; they show again at the next
    // SetMarks computed from clipMarkOnSlider.
    if (d_->positionSlider) d_->positionSlider->SetMarks(-1, -1);
}

namespace {

// The clip marks set in the trip's recordings on the clock of its files: from before to, or
// nothing while either is not set in one of them.
std::optional<std::pair<double, double>> tripMarks(const ViewState& d,
                                                   const std::vector<clip::TripFile>& files) {
    double at[2];
    for (int m = 0; m < 2; ++m) {
        const ViewState::TripClipMark& mark = d.clipMarkTrip[m];
        // A mark with no key looks up no path, matches no file below, and so ends the search with
        // nothing.
        const auto front = mark.key.empty() ? std::nullopt : d.catalogue.path(mark.key, 1);
        // Files are matched by the front's path. One without a known duration is not accepted,
        // because the mark's fraction could not be turned into seconds.
        const auto file = std::find_if(files.begin(), files.end(), [&](const clip::TripFile& f) {
            return front && f.front == *front && f.duration > 0;
        });
        if (file == files.end()) return std::nullopt;
        // A mark at 0.5 of a file that starts at 120 and lasts 60 seconds stands at 150 on the
        // trip's clock.
        at[m] = file->offset + mark.fraction * file->duration;
    }
    // Two marks at the same moment enclose nothing. Otherwise they are put in order, whichever was
    // set first.
    if (at[0] == at[1]) return std::nullopt;
    return std::pair{std::min(at[0], at[1]), std::max(at[0], at[1])};
}

} // namespace

// Gives -1, the value of an unset mark, for any other number too.
double CChildView::clipMark(int which) const {
    return which == 0 || which == 1 ? d_->clipMarks[which] : -1;
}

// The view keeps the ownership. The pointer must not be held across openClipExport, which puts a
// new dialog in its place.
ClipExportDlg* CChildView::clipExportDialog() const {
    return d_->clipDlg.get();
}

// Decides what can be exported and opens the dialog with it: the stretch between the marks in this
// recording, the one between marks in two recordings, or the whole trip. With none of these a
// message is shown instead.
void CChildView::openClipExport() {
    const double a = d_->clipMarks[0], b = d_->clipMarks[1];
    player::VideoState* playing = d_->frontPlayer ? d_->frontPlayer : d_->rearPlayer;
    // Microseconds turned into seconds; 0 stands for no player or no known duration and is refused
    // below.
    const double duration = playing ? double(player::PlayerGetDuration(playing)) / 1e6 : 0;
    const auto front = d_->catalogue.path(d_->currentKey, 1);
    const Trip trip = d_->catalogue.tripOf(d_->currentKey, readTripGap());
    std::vector<clip::TripFile> files = clip::tripFiles(trip, d_->catalogue);
    // Marks set in two recordings of the trip make a stretch across the join, none of the one
    // shown; without marks a trip of several is offered whole.
    const auto across = tripMarks(*d_, files);
    // Both marks may lie on the trip's clock and yet in one recording; only a stretch cut into
    // more than one part counts as spanning.
    const bool spans = across && clip::tripParts(files, across->first, across->second).size() > 1;
    // Both marks are set in the recording shown and differ. A stretch across recordings takes
    // precedence, so at most one of marked and spans is true.
    const bool marked = a >= 0 && b >= 0 && a != b && !spans;
    // Repeats do not count, so a recording and its repeat are not offered as a trip.
    const bool several = std::count_if(files.begin(), files.end(),
                                       [](const clip::TripFile& f) { return !f.repeat; }) > 1;
    if (!recordingLoaded() || duration <= 0 || !front || !(marked || spans || several)) {
        alert(text(cliptext::NoMarks));
        return;
    }
    clip::Request request;
    // Marks at 0.25 and 0.75 of 60 seconds give 15 to 45. Without marks in this recording the
    // stretch is 0 to 0, by which updateBlur knows there is no single clip to export.
    request.start = marked ? std::min(a, b) * duration : 0;
    request.end = marked ? std::max(a, b) * duration : 0;
    // The front comes first and the rear, if there is one, second; the dialog relies on this order
    // for file names, zones and composing.
    request.channels.push_back({*front, {}});
    if (const auto rear = d_->catalogue.path(d_->currentKey, 2))
        request.channels.push_back({*rear, {}});
    // The home folder is used until a folder has been remembered from an export.
    if (d_->clipFolder.isEmpty()) d_->clipFolder = QDir::homePath();
    const std::string folder = QFile::encodeName(d_->clipFolder).toStdString();
    for (std::size_t i = 0; i < request.channels.size(); ++i)
        request.channels[i].output =
            folder + '/' + clip::clipFileName(request.channels[i].source, int(i));
    BurnInText burnIn;
    const QString name = QFileInfo(bytesToName(*front)).fileName();
    if (const auto n = parseRecordingName(name.toStdU16String()))
        burnIn.start = QDateTime(QDate(n->year, n->month, n->day),
                                 QTime(n->hour, n->minute, n->second), Qt::UTC);
    const int frames = d_->catalogue.frameCount(d_->currentKey, 1);
    // 1800 frames in 60 seconds give a thirtieth of a second each. An unknown count gives 0, and
    // the burnt-in time then stands still at the start.
    burnIn.secondsPerFrame = frames > 0 ? duration / frames : 0;
    // One speed for each track point, in order, because drawBurnInText looks it up by frame
    // number.
    for (const TrackPoint& p : d_->trackPoints)
        burnIn.speedKnots.push_back(p.speedKnots);
    burnIn.speedUnit = d_->speedUnit;
    burnIn.timeLabel = text(clocktext::Camera);
    // Replaces the dialog of an earlier export. The hosts serve as its side of the view, and
    // request and burnIn are moved in, so neither may be used after this.
    d_->clipDlg = std::make_unique<ClipExportDlg>(*d_->hosts, this, std::move(request),
                                                  d_->clipFolder, std::move(burnIn));
    // The position is a fraction, so it is multiplied into seconds. A negative one, when the
    // channel has ended, leaves the dialog without a paused place.
    if (const double at = player::PlayerGetPosition(playing); at >= 0)
        d_->clipDlg->setPausedAt(at * duration);
    // The trip comes before the marks: offerMarksAcross cuts its parts from the files that
    // offerTrip stores.
    d_->clipDlg->offerTrip(std::move(files), trip.duration());
    if (spans) d_->clipDlg->offerMarksAcross(across->first, across->second);
    // Without any marks the whole trip is the one thing to export, so it is ticked from the start.
    if (!marked && !spans) d_->clipDlg->wholeTripBox()->setChecked(true);
    // This returns at once and the dialog goes on by itself, which is why the view holds it and
    // not a local variable.
    d_->clipDlg->open();
}

// Called by the dialog once an export goes ahead; openClipExport offers the folder the next time.
void CChildView::rememberClipFolder(const QString& folder) {
    d_->clipFolder = folder;
}

// --- the dialog
// -----------------------------------------------------------------------------------

ClipExportDlg::ClipExportDlg(ClipExportHost& view, QWidget* owner, clip::Request request,
                             const QString& folder, BurnInText burnIn)
    : QDialog(owner), view_(view), request_(std::move(request)), burnIn_(std::move(burnIn)) {
    setWindowTitle(view_.text(cliptext::Title));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    // The clip begins at the key picture, which may lie before the start mark: say where.
    const clip::Result planned = clip::planClip(request_);
    // If the planning fails, the mark itself stands in, so the dialog still shows a stretch.
    const double begins = planned.status == clip::Status::Ok && !planned.channels.empty()
                              ? planned.channels.front().firstFrameSeconds
                              : request_.start;
    stretch_ =
        new QLabel(view_.text(cliptext::Stretch)
                       .arg(clock(begins), clock(request_.end), clock(request_.end - begins)),
                   this);
    // Kept because showFiles replaces the label's text for a trip and has to put this one back.
    marksStretch_ = stretch_->text();
    layout->addWidget(stretch_);
    // Hidden until showJoined has something to tell about joined clips. It and the trip's check
    // box are created before addComposedChoice, which connects the box and already calls
    // showFiles.
    joinNote_ = new QLabel(this);
    joinNote_->setWordWrap(true);
    joinNote_->hide();
    layout->addWidget(joinNote_);
    wholeTripBox_ = new QCheckBox(this);
    wholeTripBox_->hide();
    layout->addWidget(wholeTripBox_);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(view_.text(cliptext::Folder), this));
    // Needed before addComposedChoice as well, because showFiles reads the folder from this field;
    // the same holds for files_, which it writes to.
    folderEdit_ = new QLineEdit(folder, this);
    folderEdit_->setMinimumWidth(360);
    folderRow->addWidget(folderEdit_, 1);
    auto* browse = new QPushButton(view_.text(cliptext::Browse), this);
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);
    files_ = new QLabel(this);
    files_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(files_);
    auto* note = new QLabel(view_.text(cliptext::KeyPicture), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    burnInBox_ = new QCheckBox(view_.text(cliptext::BurnIn), this);
    layout->addWidget(burnInBox_);
    addBlurChoice(layout);
    addComposedChoice(layout);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    exportButton_ = new QPushButton(view_.text(cliptext::Export), this);
    exportButton_->setDefault(true);
    cancelButton_ = new QPushButton(view_.text(cliptext::Cancel), this);
    buttons->addWidget(exportButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);
    tripTrackButton_ = new QPushButton(view_.text(cliptext::TripTrack), this);
    tripTrackButton_->hide();
    // Inserted ahead of the stretch, so it stands at the left, apart from the two closing buttons.
    buttons->insertWidget(0, tripTrackButton_);
    connect(tripTrackButton_, &QPushButton::clicked, this, [this] { exportTripTrack(); });

    // Each change of the folder, typed or browsed, renames the outputs at once.
    connect(folderEdit_, &QLineEdit::textChanged, this, [this] { showFiles(); });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, view_.text(cliptext::Folder), this->folder());
        // An empty answer means the choice was cancelled, and the folder stays.
        if (!chosen.isEmpty()) setFolder(chosen);
    });
    connect(exportButton_, &QPushButton::clicked, this, [this] { startExport(); });
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    // Run once more now that every control exists: updateBlur returns early until the export
    // button is there.
    showFiles();
    updateBlur();
}

QString ClipExportDlg::folder() const {
    return folderEdit_->text();
}

void ClipExportDlg::setFolder(const QString& folder) {
    // Changing the text sends textChanged, so showFiles follows by itself.
    folderEdit_->setText(folder);
}

// Builds the choice of one composed video instead of separate clips. Its handler also serves the
// whole trip box, since both change the files, the stretch and what may be blurred.
void ClipExportDlg::addComposedChoice(QVBoxLayout* layout) {
    composedBox_ = new QCheckBox(view_.text(cliptext::Composed), this);
    layout->addWidget(composedBox_);
    auto* row = new QHBoxLayout;
    layoutBox_ = new QComboBox(this);
    // composeRequest turns the index into the enumeration's value, so the names in the text must
    // keep the order of clip::Layout.
    layoutBox_->addItems(view_.text(cliptext::Layouts).split(QLatin1Char('|'))); // as clip::Layout
    sizeBox_ = new QComboBox(this);
    sizeBox_->addItems({QStringLiteral("720p"), QStringLiteral("1080p"),
                        view_.text(cliptext::SourceSize)}); // as clip::OutputSize
    row->addSpacing(24);
    row->addWidget(layoutBox_);
    row->addWidget(sizeBox_);
    row->addStretch(1);
    layout->addLayout(row);
    composedNote_ = new QLabel(view_.text(cliptext::ComposedFacts), this);
    composedNote_->setWordWrap(true);
    layout->addWidget(composedNote_);
    // showFiles comes before updateBlur, which reads the tripRequest_ that showFiles has just
    // filled or emptied.
    auto enable = [this] {
        const bool on = composedBox_->isChecked();
        layoutBox_->setEnabled(on);
        sizeBox_->setEnabled(on);
        composedNote_->setEnabled(on);
        showFiles();
        updateBlur();
    };
    connect(composedBox_, &QCheckBox::toggled, this, enable);
    connect(wholeTripBox_, &QCheckBox::toggled, this, enable);
    // Called once by hand, because an unticked box sends no signal when it is built and the
    // choices would stay enabled.
    enable();
}

// Faces and plates found, and zones drawn on each channel's pictures; a clip copied as it is
// cannot be blurred, so choosing a blur for one ticks the encoding again.
void ClipExportDlg::addBlurChoice(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    blurBox_ = new QCheckBox(view_.text(text::BlurFacesAndPlates), this);
    // One box stands for both, so it is offered only if faces and plates can both be detected.
    detects_ = enhance::facesAvailable().available && enhance::platesAvailable().available;
    blurBox_->setEnabled(detects_);
    if (!detects_) blurBox_->setToolTip(view_.text(text::BlurNotAvailable));
    row->addWidget(blurBox_);
    // Both buttons are made in any case; the rear's stays disabled for a recording without a rear
    // channel.
    for (std::size_t i = 0; i < 2; ++i) {
        zonesButtons_[i] =
            new QPushButton(view_.text(i ? cliptext::ZonesRear : cliptext::ZonesFront), this);
        zonesButtons_[i]->setEnabled(i < request_.channels.size()); // as updateBlur keeps it
        connect(zonesButtons_[i], &QPushButton::clicked, this, [this, i] { editZones(int(i)); });
        row->addWidget(zonesButtons_[i]);
    }
    zonesLabel_ = new QLabel(this);
    row->addWidget(zonesLabel_);
    row->addStretch(1);
    layout->addLayout(row);
    encodeBox_ = new QCheckBox(view_.text(cliptext::EncodeAgain), this);
    layout->addWidget(encodeBox_);
    blurNote_ = new QLabel(this);
    blurNote_->setWordWrap(true);
    layout->addWidget(blurNote_);
    for (QCheckBox* box : {blurBox_, encodeBox_, burnInBox_})
        connect(box, &QCheckBox::toggled, this, [this] { updateBlur(); });
}

// True when something would be blurred: the detection box is ticked and enabled, or a zone has at
// least one key. A tick on a disabled box and a zone without keys do not count.
bool ClipExportDlg::blurChosen() const {
    if (blurBox_->isEnabled() && blurBox_->isChecked()) return true;
    for (std::size_t i = 0; i < request_.channels.size() && i < 2; ++i)
        for (const enhance::Zone& z : zones_[i])
            if (!z.keys.empty()) return true;
    return false;
}

// One set of options for each channel, in the order of request_.channels and at most two, as there
// are two lists of zones. The detection choice is the same for both channels, the zones are each
// channel's own.
std::vector<enhance::PrivacyOptions> ClipExportDlg::privacy() const {
    std::vector<enhance::PrivacyOptions> options(
        std::min<std::size_t>(request_.channels.size(), 2));
    for (std::size_t i = 0; i < options.size(); ++i) {
        options[i].faces = options[i].plates = blurBox_->isEnabled() && blurBox_->isChecked();
        options[i].zones = zones_[i];
    }
    return options;
}

// Brings the blur, burn-in and encoding controls into a state that can be exported, and the export
// button with them. It reads tripRequest_ and joinFails_, so showFiles has to run before it
// whenever the trip or the composing changes.
void ClipExportDlg::updateBlur() {
    if (!composedBox_ || !exportButton_) return; // still being built
    const bool composed = composedBox_->isChecked();
    // Clips joined across recordings are copied, or encoded again where the recordings differ,
    // with nothing drawn on them.
    const bool joined = !tripRequest_.parts.empty();
    // Unticking sends toggled and runs this method once inside itself; the outer run then goes on
    // with the box already clear.
    if (joined) burnInBox_->setChecked(false);
    burnInBox_->setEnabled(!joined);
    burnInBox_->setToolTip(joined ? view_.text(cliptext::OneRecordingOnly) : QString());
    blurBox_->setEnabled(detects_ && !joined);
    for (std::size_t i = 0; i < 2; ++i)
        zonesButtons_[i]->setEnabled(i < request_.channels.size() && !joined);
    const bool burns = burnInBox_->isChecked();
    // The blur needs the clips encoded again only where they would be copied otherwise.
    const bool needs = blurChosen() && !composed && !burns && !joined;
    // The encoding choice matters just for clips that could be copied: composing, burning in and
    // joining settle it by themselves.
    encodeBox_->setEnabled(!composed && !burns && !joined);
    // The box is ticked once, when the need arises. If the user unticks it while the blur is still
    // chosen, blurNeededEncoding_ is true already, so it stays unticked and the export is refused
    // with a note.
    if (needs && !blurNeededEncoding_ && !encodeBox_->isChecked()) {
        // Set before the box is ticked, since the tick calls this method again and it would
        // otherwise find the need new once more.
        blurNeededEncoding_ = true;
        encodeBox_->setChecked(true); // comes back here
        return;
    }
    blurNeededEncoding_ = needs;
    // Zones drawn before the trip was chosen are not carried into clips joined across
    // recordings: the export is refused while there are any, rather than written unblurred.
    const bool unblurred = joined && !composed && blurChosen();
    const bool refused = (needs && !encodeBox_->isChecked()) || unblurred;
    blurNote_->setText(view_.text(unblurred ? cliptext::JoinedNoBlur
                                  : refused ? cliptext::BlurNeedsEncoding
                                            : cliptext::BlurEncodes));
    blurNote_->setVisible(needs || unblurred);
    // Something to export means parts of the trip or a single stretch longer than nothing; a
    // request of 0 to 0 with the whole trip unticked disables the button.
    const bool stretch = !tripParts().empty() || request_.end > request_.start;
    exportButton_->setEnabled(!refused && stretch && !(joined && joinFails_));
    // The label counts the zones drawn on the front and on the rear, and is empty while there are
    // none.
    std::size_t counts[2] = {zones_[0].size(), zones_[1].size()};
    zonesLabel_->setText(counts[0] + counts[1]
                             ? view_.text(cliptext::ZonesCount).arg(counts[0]).arg(counts[1])
                             : QString());
}

// Lets the user draw zones on one channel's pictures, 1 being the rear and anything else the
// front. Only pictures that the planned clip will hold are offered, so the clip is planned first
// and a failed plan is told instead.
void ClipExportDlg::editZones(int channel) {
    const std::size_t c = channel == 1 ? 1 : 0;
    if (c >= request_.channels.size()) return;
    const clip::Result planned = clip::planClip(request_);
    if (planned.status != clip::Status::Ok || planned.channels.size() <= c) {
        messageBox(view_.text(cliptext::Failed) + QLatin1Char('\n') +
                       QString::fromStdString(planned.error),
                   MessageKind::Error, this);
        return;
    }
    const clip::ChannelResult& stretch = planned.channels[c];
    const std::string source = request_.channels[c].source;
    int count = 0;
    // Editing begins at the picture where playback stood, if the clip contains it, else at the
    // clip's first one. The same call gives the count of pictures, needed for the rate below.
    int start = clip::pictureAt(source, std::max(0.0, pausedAt_), &count);
    if (pausedAt_ < 0 || start < stretch.firstFrame || start > stretch.lastFrame)
        start = stretch.firstFrame;
    const double length = readDuration(source);
    // The rate is pictures by seconds: 1800 in 60 seconds give 30, which also stands in when
    // either is unknown. The source is captured by value, so the reader does not depend on this
    // method's variables.
    enhance::ZoneFrames frames{
        stretch.firstFrame, stretch.lastFrame, length > 0 && count > 0 ? count / length : 30,
        [source](int frame) {
            clip::Picture p;
            if (!clip::decodePicture(source, frame, p, nullptr)) return QImage();
            // The image merely wraps the buffer of p, which ends with this call; the copy gives it
            // pixels of its own.
            return QImage(p.bgra.data(), p.width, p.height, p.stride, QImage::Format_RGB32).copy();
        }};
    const auto say = [this](unsigned number) { return view_.text(number); };
    const enhance::ZoneStepTexts steps{.hint = say(cliptext::ZonesStepHint),
                                       .back = say(cliptext::ZoneBack),
                                       .previous = say(cliptext::ZonePrevious),
                                       .next = say(cliptext::ZoneNext),
                                       .forward = say(cliptext::ZoneForward),
                                       .position = say(cliptext::ZonePosition),
                                       .endZone = say(cliptext::ZoneEnd)};
    enhance::ZoneKeysDlg dialog(std::move(frames), start, zones_[c], zonesTexts(say), steps, this);
    // Zones are taken over on acceptance alone, so a cancelled dialog leaves the earlier ones.
    if (dialog.exec() == QDialog::Accepted) zones_[c] = dialog.zones();
    updateBlur();
}

// Offers the whole trip when at least two recordings that are not repeats make it up and its
// length is known. Otherwise tripFiles_ is left as it was and the box and the track button stay
// hidden.
void ClipExportDlg::offerTrip(std::vector<clip::TripFile> files, double seconds) {
    const auto played = std::count_if(files.begin(), files.end(),
                                      [](const clip::TripFile& f) { return !f.repeat; });
    // Written as a negated comparison, so that a length that is not a number is refused too.
    if (played < 2 || !(seconds > 0)) return;
    tripFiles_ = std::move(files);
    tripSeconds_ = seconds;
    wholeTripBox_->setText(view_.text(cliptext::WholeTrip).arg(played).arg(clock(seconds)));
    wholeTripBox_->show();
    tripTrackButton_->show();
}

// Cuts the trip between two times on its clock. Fewer than two parts are dropped, so the
// recording's own clip stays the choice.
void ClipExportDlg::offerMarksAcross(double from, double to) {
    acrossParts_ = clip::tripParts(tripFiles_, from, to);
    if (acrossParts_.size() < 2) acrossParts_.clear();
    showFiles();
    updateBlur();
}

// The tick alone is not enough: without parts to join, the dialog goes on with the recording's own
// stretch.
bool ClipExportDlg::wholeTrip() const {
    return wholeTripBox_->isChecked() && !wholeTripParts().empty();
}

// The ticked whole trip goes before the marks across recordings. An empty result means the stretch
// lies in the one recording shown, and callers branch on that.
std::vector<clip::TripPart> ClipExportDlg::tripParts() const {
    return wholeTrip() ? wholeTripParts() : acrossParts_;
}

// Writes the track of the whole trip, whatever the marks are. The two lists run in step: a
// recording without a rear file adds an empty path, so equal places still mean the same recording.
void ClipExportDlg::exportTripTrack() {
    std::vector<std::string> fronts, rears;
    for (const clip::TripFile& f : tripFiles_) {
        if (f.repeat) continue; // its stretch is another recording's already
        fronts.push_back(f.front);
        rears.push_back(f.rear);
    }
    exportTrack(this, fronts, rears, [this](unsigned number) { return view_.text(number); });
}

std::vector<clip::TripPart> ClipExportDlg::wholeTripParts() const {
    return clip::tripParts(tripFiles_, 0, tripSeconds_);
}

// The composed video of the stretch: the front and its rear, the chosen layout and size, and
// with the burn-in every fact the export draws, the mini-map on the offline map when one is set.
clip::ComposeRequest ClipExportDlg::composeRequest() const {
    // The output comes from composedOutput_, which showFiles fills, so that must have run with the
    // composing ticked.
    clip::ComposeRequest c;
    c.front = request_.channels.front().source;
    if (request_.channels.size() > 1) c.rear = request_.channels[1].source;
    c.output = composedOutput_;
    c.start = request_.start;
    c.end = request_.end;
    c.parts = tripParts();
    // An index of -1, no choice, becomes the first layout; the size below is treated the same way.
    c.layout = clip::Layout(std::clamp(layoutBox_->currentIndex(), 0, 2));
    c.size = clip::OutputSize(std::clamp(sizeBox_->currentIndex(), 0, 2));
    if (burnInBox_->isChecked()) {
        const clip::FactsChoice facts{.time = true,
                                      .speed = true,
                                      .gforce = true,
                                      .position = true,
                                      .map = true,
                                      .speedUnit = burnIn_.speedUnit,
                                      .timeLabel = burnIn_.timeLabel,
                                      .tiles = views::TileSource::fromPreferences().mbtilesPath};
        // The overlay is made from c itself, so its sources, stretch, parts and layout are filled
        // in before this point.
        c.overlay = clip::composedFactsOverlay(c, facts);
        c.overlayAreas = [facts](int w, int h) { return clip::factsAreas(w, h, facts); };
    }
    // Each channel blurred on its own picture before it is composed, so the facts drawn over the
    // composed picture stay sharp.
    std::vector<enhance::PrivacyOptions> blur = privacy();
    // Across recordings the zones drawn on this recording's pictures count from where its
    // pictures come in the trip's numbering; they are left out where it is not in the stretch.
    if (!c.parts.empty() && blurChosen()) {
        // Gives the number the shown recording's first picture has in the joined numbering, or a
        // negative one when the recording is not in it.
        const int base = clip::frameBaseOf(c, clip::planCompose(c), c.front);
        for (enhance::PrivacyOptions& o : blur) {
            // Clearing takes the drawn zones alone; detected faces and plates are still blurred in
            // every part. The shift is then held at zero.
            if (base < 0) o.zones.clear();
            enhance::moveZones(o.zones, std::max(0, base));
        }
    }
    // Made after the zones are moved, so the blur works with the joined numbering.
    c.channelPictures = enhance::channelBlur(blur);
    return c;
}

// The joined clips' files, their stretch on the trip's clock from the key picture the first
// recording's part begins at, whether they are copied or encoded again, what they lack.
void ClipExportDlg::showJoined(const std::string& dir, std::vector<clip::TripPart> parts) {
    QStringList names;
    // Taken before parts is moved away in the next line.
    const std::string first = parts.front().front;
    tripRequest_.parts = std::move(parts);
    tripRequest_.frontOutput = dir + '/' + clip::tripClipFileName(first, 0);
    names << bytesToName(clip::tripClipFileName(first, 0));
    // One part with a rear file is enough for a rear clip. Without any, rearOutput stays empty,
    // and startExport then expects a single file.
    const bool rear = std::any_of(tripRequest_.parts.begin(), tripRequest_.parts.end(),
                                  [](const clip::TripPart& p) { return !p.rear.empty(); });
    if (rear) {
        tripRequest_.rearOutput = dir + '/' + clip::tripClipFileName(first, 1);
        names << bytesToName(clip::tripClipFileName(first, 1));
    }
    files_->setText(names.join(QLatin1Char('\n')));
    // Planned again only for other parts: planning opens every recording of the stretch, and
    // the folder's name changes as it is typed.
    const auto sameParts = [](const clip::TripPart& a, const clip::TripPart& b) {
        return a.front == b.front && a.rear == b.rear && a.start == b.start && a.end == b.end;
    };
    // Only the parts are compared, not the outputs, so the kept plan must not be used for file
    // names. plannedParts_ begins empty, so the first call does plan.
    if (!std::equal(tripRequest_.parts.begin(), tripRequest_.parts.end(), plannedParts_.begin(),
                    plannedParts_.end(), sameParts)) {
        plan_ = clip::planTripClip(tripRequest_);
        plannedParts_ = tripRequest_.parts;
    }
    const clip::TripClipPlan& plan = plan_;
    // Remembered for updateBlur, which keeps the export button disabled while the join cannot be
    // made.
    joinFails_ = plan.result.status != clip::Status::Ok;
    joinNote_->show();
    if (joinFails_) {
        joinNote_->setText(view_.text(cliptext::Failed) + QLatin1Char('\n') +
                           bytesToName(plan.result.error));
        // The texts below read the plan's first channel, which a failed plan need not have.
        return;
    }
    // The file's offset on the trip's clock plus the key picture's time within the file: 120 and
    // 12.4 give 132.4.
    const double begins = tripFiles_[tripRequest_.parts.front().file].offset +
                          plan.result.channels.front().firstFrameSeconds;
    // For the whole trip, showFiles has already put the check box's text here.
    if (!wholeTrip())
        stretch_->setText(
            view_.text(cliptext::Stretch)
                .arg(clock(begins), clock(begins + plan.seconds), clock(plan.seconds)));
    // The plan names recordings by their place among the parts; they are shown by the front's file
    // name.
    const auto namesOf = [this](const std::vector<std::size_t>& indices) {
        QStringList list;
        for (std::size_t i : indices)
            list << QFileInfo(bytesToName(tripRequest_.parts[i].front)).fileName();
        return list.join(QStringLiteral(", "));
    };
    QStringList notes;
    if (!wholeTrip()) notes << view_.text(cliptext::AcrossTrip);
    notes << (plan.copy ? view_.text(cliptext::Joined)
                        : view_.text(cliptext::Encoded).arg(bytesToName(plan.difference)));
    // Sound alike in every part is encoded again only so it runs on across the joins.
    if (!plan.soundCopy)
        notes << view_.text(plan.soundSame ? cliptext::SoundJoined : cliptext::SoundEncoded);
    // The recordings without sound, and then those without a rear picture, are named so the user
    // knows which stretches of the clips lack it.
    if (!plan.silent.empty()) notes << view_.text(cliptext::Silent).arg(namesOf(plan.silent));
    if (!plan.noRear.empty()) notes << view_.text(cliptext::NoRear).arg(namesOf(plan.noRear));
    joinNote_->setText(notes.join(QLatin1Char('\n')));
}

// The outputs in the chosen folder, named after their sources.
void ClipExportDlg::showFiles() {
    // A folder typed as a relative path is resolved here, so the outputs are absolute.
    const std::string dir = QFile::encodeName(QDir(folder()).absolutePath()).toStdString();
    QStringList names;
    // Set back first, so the text of an earlier choice does not remain; the branches below replace
    // it where the trip's clock applies.
    if (stretch_ && !marksStretch_.isEmpty())
        stretch_->setText(wholeTrip() ? wholeTripBox_->text() : marksStretch_);
    // Emptied on every call: filled parts are the sign for updateBlur and startExport that clips
    // are joined, and showJoined is what fills them.
    tripRequest_ = {};
    if (joinNote_) joinNote_->hide();
    const std::vector<clip::TripPart> parts = tripParts();
    const bool composed = composedBox_ && composedBox_->isChecked();
    // Trip parts without composing become joined clips. With composing they stay out of
    // tripRequest_, and composeRequest takes them from tripParts instead.
    if (!parts.empty() && !composed) {
        showJoined(dir, parts);
        return;
    }
    if (composed && !parts.empty() && !wholeTrip()) {
        // Between the marks across the join, on the trip's clock.
        const clip::TripPart& a = parts.front();
        const clip::TripPart& b = parts.back();
        const double from = tripFiles_[a.file].offset + a.start;
        // A negative end means the part runs to the end of its file. With the first part at offset
        // 60 from 30 and the last at offset 120 up to 20, the stretch is 90 to 140.
        const double to = tripFiles_[b.file].offset +
                          (b.end >= 0 ? b.end : std::max(0.0, tripFiles_[b.file].duration));
        stretch_->setText(
            view_.text(cliptext::Stretch).arg(clock(from), clock(to), clock(to - from)));
    }
    if (composed && !request_.channels.empty()) {
        // The trip's video is named after its first recording.
        const std::string name = clip::composedFileName(
            parts.empty() ? request_.channels.front().source : parts.front().front);
        composedOutput_ = dir + '/' + name;
        files_->setText(bytesToName(name));
        return;
    }
    // Separate clips of the one recording: each channel gets its own name, with its place among
    // the channels telling front from rear.
    for (std::size_t i = 0; i < request_.channels.size(); ++i) {
        clip::Channel& c = request_.channels[i];
        c.output = dir + '/' + clip::clipFileName(c.source, int(i));
        names << bytesToName(clip::clipFileName(c.source, int(i)));
    }
    files_->setText(names.join(QLatin1Char('\n')));
}

// Checks the outputs, gathers the choices, and runs one of three exports under the wait dialog:
// joined clips, the composed video or separate clips. The list of outputs and the job must pick
// the case in the same order.
void ClipExportDlg::startExport() {
    // The names are worked out again, so they belong to the folder and the choices as they stand
    // now.
    showFiles();
    const bool composed = composedBox_->isChecked();
    // A copy, so that a later showFiles, which empties tripRequest_, cannot alter the job.
    const clip::TripClipRequest trip = tripRequest_; // clips joined across recordings
    std::vector<std::string> outputs;
    if (!trip.parts.empty()) {
        outputs.push_back(trip.frontOutput);
        if (!trip.rearOutput.empty()) outputs.push_back(trip.rearOutput);
    } else if (composed)
        outputs.push_back(composedOutput_);
    else
        for (const clip::Channel& c : request_.channels)
            outputs.push_back(c.output);
    // Asked once for each file that exists. Any answer but yes stops before something is written
    // or the folder is remembered, and the dialog stays open.
    for (const std::string& output : outputs) {
        if (QFileInfo::exists(bytesToName(output)) &&
            messageBox(view_.text(cliptext::Replace), MessageKind::Question, this) != kAnswerYes)
            return;
    }
    view_.rememberClipFolder(folder());
    clip::Request request = request_;
    if (burnInBox_->isChecked())
        request.burnIn = [text = burnIn_](std::uint8_t* bgra, int w, int h, int stride, int,
                                          int frame) {
            // The image wraps the given pixels without copying, so what is painted lands in the
            // frame to be encoded.
            QImage picture(bgra, w, h, stride, QImage::Format_ARGB32); // B, G, R, A in memory
            drawBurnInText(picture, text, frame);
        };
    request.blur = enhance::channelBlur(privacy());
    request.encode = encodeBox_->isChecked();
    // Built before the job starts, because it reads the dialog's boxes and the preferences.
    const clip::ComposeRequest composition = composed ? composeRequest() : clip::ComposeRequest();
    hide();
    // Declared outside the job, which fills it by reference; it is read after runWaitJob has
    // returned.
    clip::Result r;
    const WaitOutcome outcome =
        runWaitJob(parentWidget(),
                   {view_.text(cliptext::Title), stretch_->text(), view_.text(cliptext::Cancel)}, 0,
                   [&](WaitControl& wait) {
                       wait.begin(kPermille);
                       // A fraction from 0 to 1 becomes thousandths, 0.25 giving 250. The wait's
                       // answer is handed back to the export.
                       const clip::Progress progress = [&wait](double f) {
                           return wait.progress(std::uint64_t(f * kPermille));
                       };
                       // The joined export takes neither the burn-in nor the blur, which is why
                       // updateBlur switches the one off and refuses the other.
                       r = !trip.parts.empty() ? clip::exportTripClip(trip, progress)
                           : composed          ? clip::composeClip(composition, progress)
                                               : clip::exportClip(request, progress);
                   });
    // The dialog comes back with its choices intact, so the user can try again.
    if (outcome == WaitOutcome::Busy) {
        show();
        return;
    }
    // The dialog closes without a message, as the program is ending.
    if (outcome == WaitOutcome::Quitting) {
        QDialog::reject();
        return;
    }
    // The outcome told is the export's own: a Cancel that came after its end leaves the clip.
    if (r.status == clip::Status::Ok) {
        QStringList names;
        for (const std::string& output : outputs)
            names << bytesToName(output);
        // Messages belong to the parent window, the dialog itself being hidden by now.
        messageBox(view_.text(cliptext::Exported) + QLatin1Char('\n') +
                       names.join(QLatin1Char('\n')),
                   MessageKind::Information, parentWidget());
    } else if (r.status == clip::Status::Cancelled) {
        messageBox(view_.text(cliptext::Cancelled), MessageKind::Information, parentWidget());
    } else {
        messageBox(view_.text(cliptext::Failed) + QLatin1Char('\n') +
                       QString::fromUtf8(r.error.data(), qsizetype(r.error.size())),
                   MessageKind::Error, parentWidget());
    }
    // Success, cancelling and failure all close the dialog; another try starts from the view.
    QDialog::accept();
}

} // namespace kv::app
