// The playlist panel.
#include "app/playlistdlg.h"

#include "app/msgbox.h"
#include "app/skinmenu.h"
#include "app/trackexport.h"
#include "app/trackimport.h"

#include "app/commands.h"
#include "platform/language.h"
#include "player/player.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/painter.h"
#include "skin/controls/skinlistctrl.h"
#include "skin/controls/staticex.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMetaObject>
#include <QTimerEvent>

#include <algorithm>

namespace kv::app {

// Fills a skinned panel with the list of recordings and carries out what the user asks of its
// rows. rows_ holds the items in row order, and each item stores its key and row number, so a row
// is found either way, also when it lies under a trip header. addRow() puts in only the ready
// texts; a timer then counts marks, finds track sources and regroups trips in slices while the
// program is idle. Opening, deleting and verifying go to the view, whereas track import, export
// and removal run here and then have the affected rows read again. init() has to run before rows
// are added.
Q_LOGGING_CATEGORY(playlistLog, "kv.app.playlist", QtWarningMsg)

namespace ids = skin::ids;
using skin::CButtonEx;
using skin::CSkinListCtrl;
using skin::CStaticEx;

namespace {
constexpr skin::ColorRef kListText = 0xDEDEDE;
constexpr unsigned kButtonStyle = skin::buttonstyle::MaskShape | skin::basestyle::TrackHover;

// Shared by all panels; while one is installed, chooseFromMenu() asks it instead of showing a
// menu.
PlaylistDlg::MenuChooser& menuChooser() {
    static PlaylistDlg::MenuChooser chooser;
    return chooser;
}

struct ButtonEntry {
    int id;
    skin::SkinId component;
    unsigned tooltip;
};
constexpr ButtonEntry kButtons[] = {
    {PlaylistDlg::kOpenButton, ids::kPlaylistOpen, 201},
    {PlaylistDlg::kDeleteButton, ids::kPlaylistDelete, 202},
    {PlaylistDlg::kCloseButton, ids::kPlaylistClose, 198},
};
} // namespace

PlaylistDlg::PlaylistDlg(QWidget* parent) : CSlideSon(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

PlaylistDlg::~PlaylistDlg() {
    // A trip's figures being read: the worker touches nothing of the panel, only waited for.
    if (figuresWorker_.joinable()) figuresWorker_.join();
    // Lengths being read stop at the next file.
    stopLengths_ = true;
    // The flag is set before the wake-up, so a waiter that wakes reads true and does not go back
    // to waiting.
    stopLengths_.notify_all();
    if (lengthsWorker_.joinable()) lengthsWorker_.join();
}

void PlaylistDlg::setMenuChooser(MenuChooser chooser) {
    menuChooser() = std::move(chooser);
}

// Answers the id of the chosen item, or 0 when the menu is dismissed. Items therefore need ids
// other than 0, or choosing one would look like dismissing the menu.
int PlaylistDlg::chooseFromMenu(const std::vector<std::pair<QString, int>>& items, QPoint at,
                                QWidget* parent, const skin::ResStorage* res) {
    if (menuChooser()) return menuChooser()(items, at);
    QMenu menu(parent);
    styleMenu(menu, res);
    for (const auto& [label, id] : items)
        menu.addAction(label)->setData(id);
    QAction* chosen = menu.exec(at);
    return chosen ? chosen->data().toInt() : 0;
}

QString PlaylistDlg::text(unsigned number) const {
    return QString::fromStdU16String(platform::loadWideString(number, languageId_));
}

void PlaylistDlg::init(PlaylistHost* view, const skin::ResStorage* res, unsigned languageId,
                       DataDirStruct* catalogue) {
    view_ = view;
    res_ = res;
    // Set before anything below calls text(), which looks up the headings and tooltips in this
    // language.
    languageId_ = languageId;
    catalogue_ = catalogue;

    const skin::SkinRect panel = res_->GetRect(ids::kPlaylistPanel);
    skinSize_ = QSize(panel.width(), panel.height());
    resize(skinSize_);
    // A child's rectangle is taken relative to the skin rectangle of its parent. That is why the
    // buttons further down pass the bottom strip and not the panel.
    auto rectOf = [&](skin::SkinId id, const skin::SkinRect& parent) {
        return res_->GetRect(id, parent.left, parent.top).toQRect();
    };

    // The upper label is the panel's background and its drag handle; the list lies on it.
    upper_ = new CStaticEx(this, skin::staticstyle::TileVertical | skin::basestyle::BackBuffer,
                           kLabelId);
    upper_->SetImages(res_->GetImages(ids::kPlaylistTop));
    upper_->setGeometry(rectOf(ids::kPlaylistTop, panel));
    upper_->SetResizeTarget(this, skin::edge::Top);
    upper_->setNotifyWindow(this);

    listSkinRect_ = rectOf(ids::kPlaylistList, panel);
    list_ = new CSkinListCtrl(this, kListId);
    list_->setGeometry(listSkinRect_);
    QPalette pal = list_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Text, skin::toQColor(kListText));
    list_->setPalette(pal);
    // Arial of height 15: 15 pixels from the top of the highest glyph to the bottom of the lowest.
    QFont font(QStringLiteral("Arial"));
    int px = 15;
    font.setPixelSize(px);
    // Tries smaller sizes until the font's full height fits 15 pixels, but stops at 8. If size 15
    // were 17 high, 14 were 16 and 13 were 15, it would settle on 13.
    while (px > 8 && QFontMetrics(font).height() > 15)
        font.setPixelSize(--px);
    list_->setFont(font);
    list_->Init([this] { return markedRow_; });
    list_->setColumnCount(kColumns);
    list_->setHeaderLabels({QStringLiteral("BLANK"), text(161), text(162), text(163), text(164),
                            text(kMarksHeading), text(importtext::SourceHeading)});
    // Column 0 has no width: it is there to carry the row's key and number. The order matches the
    // labels above, and both lists need one entry for each of the kColumns columns.
    const int widths[kColumns] = {0, 100, 140, 60, 60, 60, 80};
    for (int c = 0; c < kColumns; ++c) {
        list_->setColumnWidth(c, widths[c]);
        if (c > 0) list_->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    }
    list_->header()->setStretchLastSection(false);
    list_->setExtendedStyle(skin::liststyle::GridLines | skin::liststyle::HeaderDragDrop |
                            skin::liststyle::FullRowSelect);
    list_->SetImages(res_->GetImages(ids::kPlaylistList));
    list_->installEventFilter(this);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A top level item may be a row or a trip header, and a row may also be a header's child, so
    // the index is first turned into its item. The test for markedRow_ >= 0 keeps -1, no row
    // marked, from matching an item without a row.
    list_->SetMarkedTest([this](const QModelIndex& index) {
        const QTreeWidgetItem* it = nullptr;
        if (!index.parent().isValid())
            it = list_->topLevelItem(index.row());
        else if (QTreeWidgetItem* parent = list_->topLevelItem(index.parent().row()))
            it = parent->child(index.row());
        return markedRow_ >= 0 && it && rowOf(it) == markedRow_;
    });
    // Expanding belongs to the click handler below, which also rewrites the header's text; the
    // tree's own expanding would leave that text as it was.
    list_->setExpandsOnDoubleClick(false);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) {
        const int header = headerOf(it);
        // A double click on a trip header opens the row the trip starts with, and one on a row
        // opens that row.
        const int row = header >= 0 ? tripStartRow(header) : rowOf(it);
        if (row >= 0 && view_) view_->openRow(row);
    });
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) {
        if (headerOf(it) < 0) return;
        it->setExpanded(!it->isExpanded());
        setHeaderText(it);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        QTreeWidgetItem* item = list_->itemAt(at);
        // Qt gives the position in the coordinates of the list's viewport, not of the list, so the
        // viewport has to map it.
        const QPoint global = list_->viewport()->mapToGlobal(at);
        if (const int trip = headerOf(item); trip >= 0)
            onTripRightClick(trip, global);
        else
            onListRightClick(rowOf(item), global);
    });

    const skin::SkinRect bottomSkin = res_->GetRect(ids::kPlaylistBottom);
    bottomSkinHeight_ = bottomSkin.height();
    bottom_ = new CStaticEx(this, skin::basestyle::BackBuffer, kLabelId);
    bottom_->SetImages(res_->GetImages(ids::kPlaylistBottom));
    bottom_->setGeometry(rectOf(ids::kPlaylistBottom, panel));
    bottom_->SetResizeTarget(this, skin::edge::Bottom);
    bottom_->setNotifyWindow(this);

    for (const ButtonEntry& button : kButtons) {
        auto* b = new CButtonEx(bottom_, kButtonStyle, button.id);
        b->setNotifyWindow(this);
        b->SetImages(res_->GetImages(button.component));
        b->setGeometry(rectOf(button.component, bottomSkin));
        b->setToolTip(text(button.tooltip));
        buttons_[button.id] = b;
    }
    installEventFilter(this);
    // Comes last, because layoutControls() does nothing until the list and both labels exist.
    layoutControls();
}

CButtonEx* PlaylistDlg::button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

// --- rows ---------------------------------------------------------------------------------------

QTreeWidgetItem* PlaylistDlg::item(int row) const {
    // The sign is tested before the cast, which would turn -1 into a huge index. Callers rely on
    // the null for a row that does not exist.
    return row >= 0 && std::size_t(row) < rows_.size() ? rows_[std::size_t(row)] : nullptr;
}

// Clearing the list deletes the items, so the pointers in rows_ are dropped along with it. Without
// init() there is no list, but the bookkeeping is still reset.
void PlaylistDlg::clearRows() {
    if (list_) list_->clear();
    rows_.clear();
    trips_.clear();
    ++generation_;
    markedRow_ = -1;
}

// Answers the new row's number, or -1 before init(). Marks and track source stay blank for
// countMarks() to fill, so adding many rows does not wait for them.
int PlaylistDlg::addRow(const std::array<std::u16string, 5>& columns, const std::u16string& key) {
    if (!list_) return -1;
    auto* it = new QTreeWidgetItem;
    for (int c = 0; c < 5; ++c) {
        it->setText(c, QString::fromStdU16String(columns[size_t(c)]));
        if (c > 0) it->setTextAlignment(c, Qt::AlignCenter);
    }
    it->setData(0, Qt::UserRole, QString::fromStdU16String(key));
    it->setTextAlignment(kMarksColumn, Qt::AlignCenter);
    it->setTextAlignment(kTrackColumn, Qt::AlignCenter);
    // Taken before the item is appended, so it equals the item's index in rows_: with three rows
    // present, the new one stores 3 and 3 is answered.
    it->setData(0, kRowRole, int(rows_.size()));
    rows_.push_back(it);
    // Under trip headers the new row waits at the end until the tree is regrouped when idle.
    list_->addTopLevelItem(it);
    if (showTrips_) regroupPending_ = true;
    startIdleWork();
    return int(rows_.size()) - 1;
}

void PlaylistDlg::setMarkCounter(std::function<int(const std::u16string&)> counter) {
    markCounter_ = std::move(counter);
}

// Fills in marks and track sources for at most the given number of rows, and answers whether more
// are waiting. A cell counts as done once it holds a value under Qt::UserRole, even a count of 0
// that shows as blank. Finished rows cost nothing from the allowance: with a limit of 2 and five
// rows waiting, two are filled and the third makes it answer true.
bool PlaylistDlg::countMarks(int most) {
    if (!list_ || (!markCounter_ && !catalogue_)) return false;
    for (int r = 0; r < rowCount(); ++r) {
        QTreeWidgetItem* it = rows_[std::size_t(r)];
        const bool marks = markCounter_ && !it->data(kMarksColumn, Qt::UserRole).isValid();
        const bool track = catalogue_ && !it->data(kTrackColumn, Qt::UserRole).isValid();
        if (!marks && !track) continue;
        if (most-- <= 0) return true;
        if (marks) {
            const int count = markCounter_(rowKey(r));
            it->setData(kMarksColumn, Qt::UserRole, count);
            it->setText(kMarksColumn, count > 0 ? QString::number(count) : QString());
        }
        if (track) {
            const TrackSource source = trackSourceOf(*catalogue_, rowKey(r));
            it->setData(kTrackColumn, Qt::UserRole, int(source));
            const QString name = trackSourceText(source, [this](unsigned n) { return text(n); });
            it->setText(kTrackColumn, name);
            // Said over the whole row too, the column lying beyond the list's width at first.
            const QString tip = text(importtext::SourceTip).arg(name);
            for (int c = 1; c < kColumns; ++c)
                it->setToolTip(c, tip);
        }
    }
    return false;
}

void PlaylistDlg::tellTrackSourceAgain(const std::vector<int>& rows) {
    for (int r : rows) {
        // An invalid value is what countMarks() takes for not yet read, so the next slices find
        // the source again. The old text stays visible until then.
        if (QTreeWidgetItem* it = item(r)) it->setData(kTrackColumn, Qt::UserRole, QVariant());
        // Their trips' distance and top speed are read again.
        for (Trip& trip : trips_)
            if (trip.indexOf(rowKey(r)) >= 0) trip.statsRead = false;
    }
    startIdleWork();
}

void PlaylistDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() != countTimer_.timerId()) return CSlideSon::timerEvent(event);
    // Regrouping goes first, so that the trip figures are read for the groups as they now stand.
    if (regroupPending_) regroup();
    const bool marksLeft = countMarks(kMarksPerSlice);
    if (!figuresBusy_) readTripFigures();
    // Stops when no marks or sources are left, without waiting for the trip figures.
    // startIdleWork() starts it again for new work.
    if (!marksLeft) countTimer_.stop();
}

void PlaylistDlg::startIdleWork() {
    if ((markCounter_ || catalogue_ || showTrips_) && !countTimer_.isActive())
        countTimer_.start(0, this);
}

int PlaylistDlg::rowCount() const {
    return int(rows_.size());
}

std::u16string PlaylistDlg::rowKey(int row) const {
    const QTreeWidgetItem* it = item(row);
    return it ? it->data(0, Qt::UserRole).toString().toStdU16String() : std::u16string();
}

QString PlaylistDlg::cellText(int row, int column) const {
    const QTreeWidgetItem* it = item(row);
    return it ? it->text(column) : QString();
}

// Row numbers in ascending order, whatever order Qt lists the selected items in. Trip headers have
// no row number of their own and are left out.
std::vector<int> PlaylistDlg::selectedRows() const {
    std::vector<int> rows;
    if (!list_) return rows;
    for (QTreeWidgetItem* it : list_->selectedItems())
        if (const int row = rowOf(it); row >= 0) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PlaylistDlg::selectRow(int row) {
    if (!list_) return;
    // Cleared first, so a row that does not exist leaves nothing selected.
    list_->clearSelection();
    if (QTreeWidgetItem* it = item(row)) {
        list_->setCurrentItem(it);
        it->setSelected(true);
        list_->scrollToItem(it);
    }
}

// Takes -1 for no row. The mark is not stored in the items: the list asks for markedRow_ when it
// draws, hence the repaint at the end.
void PlaylistDlg::setMarkedRow(int row) {
    markedRow_ = row;
    // Under trip headers, the trip of the row playing opens to show it.
    if (QTreeWidgetItem* it = item(row); it && it->parent() && !it->parent()->isExpanded()) {
        it->parent()->setExpanded(true);
        setHeaderText(it->parent());
        list_->scrollToItem(it);
    }
    repaintList();
}

void PlaylistDlg::deleteRow(int row) {
    QTreeWidgetItem* it = item(row);
    if (!it) return;
    // Read before the item is deleted, as it is needed afterwards to remove a header left without
    // rows.
    QTreeWidgetItem* header = it->parent();
    rows_.erase(rows_.begin() + row);
    // Deleting an item also takes it out of the tree.
    delete it;
    if (header && header->childCount() == 0) delete header;
    renumber(std::size_t(row));
    // The mark stays with its recording. With row 5 marked, deleting row 2 moves the mark to 4,
    // deleting row 5 clears it, and deleting row 7 leaves it at 5.
    if (markedRow_ == row)
        markedRow_ = -1;
    else if (markedRow_ > row)
        --markedRow_;
}

void PlaylistDlg::repaintList() {
    if (!list_) return;
    list_->updateBars();
    list_->viewport()->update();
}

// --- commands
// -------------------------------------------------------------------------------------

void PlaylistDlg::onCommand(int id) {
    if (!view_) return;
    switch (id) {
    case kOpenButton: {
        const int chosen = chooseFromMenu(
            {{text(176), cmd::OpenFolder}, {text(177), cmd::OpenFiles}}, cursorPos(), this, res_);
        // A dismissed menu answers 0, and then no command runs.
        if (chosen) view_->runCommand(chosen);
        break;
    }
    case kDeleteButton:
        view_->deleteSelectedRows();
        break;
    case kCloseButton:
        hide();
        // With the panel hidden, its button in the view is the way to bring it back.
        view_->showPlaylistButton();
        break;
    default:
        break;
    }
}

void PlaylistDlg::onListRightClick(int row, QPoint globalPos) {
    if (row < 0 || !view_) return;
    std::vector<int> rows = selectedRows();
    // A right click outside the selection acts on that row alone. With rows 2 and 3 selected,
    // clicking 3 gives both, while clicking 7 gives just 7.
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows = {row};
    std::vector<std::string> fronts, rears;
    bool imported = false, playing = false; // a row has an imported track; the row playing is one
    for (int r : rows) {
        if (const auto front = catalogue_ ? catalogue_->path(rowKey(r), kFrontChannel)
                                          : std::optional<std::string>()) {
            fronts.push_back(*front);
            // An empty text stands for a missing rear file, so fronts and rears keep the same
            // length and each index means one recording. Rows without a front path are left out of
            // both.
            rears.push_back(catalogue_->path(rowKey(r), kRearChannel).value_or(std::string()));
            imported |= hasImportedTrack(*front);
            playing |= r == markedRow_;
        }
    }
    std::vector<std::pair<QString, int>> items = {{text(167), cmd::Verify},
                                                  {text(tracktext::MenuItem), kExportTrack},
                                                  {text(importtext::MenuItem), kImportTrack}};
    if (imported) items.push_back({text(importtext::RemoveItem), kRemoveTrack});
    const int chosen = chooseFromMenu(items, globalPos, this, res_);
    if (chosen == cmd::Verify) {
        // Verifying takes the clicked row only, while the track commands take all of the chosen
        // rows.
        view_->verifyRow(row);
    } else if (chosen == kImportTrack) {
        importTrackFor(rows, {});
    } else if (chosen == kExportTrack && catalogue_) {
        exportTrack(this, fronts, rears, [this](unsigned number) { return text(number); });
    } else if (chosen == kRemoveTrack) {
        // Removal is tried for each front file even after one has failed, since &= does not stop
        // early; a single failure is enough for the one error message. The null test on the
        // catalogue is not needed here, because this item is offered only when a front path came
        // from it.
        bool removed = true;
        for (const std::string& front : fronts)
            removed &= removeImportedTrack(front);
        // The catalogue is refreshed before the rows are marked unread, so that countMarks() reads
        // the new state.
        for (int r : rows)
            catalogue_->refreshTrack(rowKey(r));
        tellTrackSourceAgain(rows);
        if (!removed) messageBox(text(importtext::Failed), MessageKind::Error, this);
        // The recording playing opens again without it.
        if (playing) view_->openRow(markedRow_);
    }
}

// Works on the selected rows or, when none is selected, on the marked one. With neither,
// importTrackFor() gets an empty list.
int PlaylistDlg::importTrackFile(const QString& file) {
    std::vector<int> rows = selectedRows();
    if (rows.empty() && markedRow_ >= 0) rows = {markedRow_};
    return importTrackFor(rows, file);
}

// Answers the number importTrack() gave, or 0 without a catalogue or a view. The rows are
// refreshed even when nothing was kept, but the playing recording is opened again only if
// something was kept and it is among them.
int PlaylistDlg::importTrackFor(const std::vector<int>& rows, const QString& file) {
    if (!catalogue_ || !view_) return 0;
    std::vector<std::string> fronts;
    bool playing = false; // the row playing is among them
    for (int r : rows)
        if (const auto front = catalogue_->path(rowKey(r), kFrontChannel)) {
            fronts.push_back(*front);
            playing |= r == markedRow_;
        }
    const int kept = importTrack(
        this, fronts, [this](unsigned number) { return text(number); }, file);
    for (int r : rows)
        catalogue_->refreshTrack(rowKey(r));
    tellTrackSourceAgain(rows);
    // The recording playing opens again to show its new track.
    if (kept > 0 && playing) view_->openRow(markedRow_);
    return kept;
}

platform::LResult PlaylistDlg::onMessage(unsigned message, platform::WParam wParam,
                                         platform::LParam) {
    switch (message) {
    case platform::msg::Command:
        onCommand(platform::commandOf(wParam).id);
        return 0;
    default:
        // Whatever is not a command is taken as mouse work on the two labels, which serve as drag
        // handles and resize edges.
        onLabelMouse(message);
        return 0;
    }
}

// --- keys
// -----------------------------------------------------------------------------------------

bool PlaylistDlg::eventFilter(QObject* watched, QEvent* event) {
    // Watches both the panel and its list, so the keys work whichever of them has the focus. A key
    // taken here does not reach the tree's own key handling.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        if (handleKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress))
            return true;
    return CSlideSon::eventFilter(watched, event);
}

bool PlaylistDlg::handleKey(QKeyEvent* key, bool down) {
    const int k = key->key();
    if (down) {
        if (k == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) {
            // Closing the main window ends the program; it is done after this event, since the
            // panel goes with the view.
            if (QWidget* m = master()) QMetaObject::invokeMethod(m, "close", Qt::QueuedConnection);
            return true;
        }
        // Otherwise the tree would answer Ctrl+C by copying the text of the current cell to the
        // clipboard.
        if (k == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) return true;
        // Space is taken on the press so that the list does not use it for selecting; playback
        // toggles on its release below.
        if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape || k == Qt::Key_Space)
            return true;
        // Delete works only while no channel is enlarged; otherwise the key is passed on.
        if (k == Qt::Key_Delete && player::enlargedChannel() == -1 && view_) {
            view_->deleteSelectedRows();
            qCDebug(playlistLog, "DEL!!DEL!!DEL!!DEL!!");
            // Taken here: passed on, the key would reach the panel's own filter and delete the
            // row selected after this delete as well.
            return true;
        }
        return false;
    }
    // Repeats of a held key are left out, so one press toggles playback once.
    if (k == Qt::Key_Space && !key->isAutoRepeat()) {
        platform::sendTogglePlay(platform::mainViewWindow);
        qCDebug(playlistLog, "VK_SPACE!!!!!!!!!!!!!!!!");
        return true;
    }
    return false;
}

// --- size
// -------------------------------------------------------------------------------------------

void PlaylistDlg::layoutControls() {
    // A resize can arrive while init() is still building, since it sets the panel's size before
    // the controls exist.
    if (!list_ || !upper_ || !bottom_) return;
    const int W = width(), H = height();
    upper_->setGeometry(0, 0, W, H - bottomSkinHeight_);
    bottom_->setGeometry(0, H - bottomSkinHeight_, W, bottomSkinHeight_);
    // The list takes all the height gained over the skin's size, and the bottom strip keeps its
    // own. With a list of 200 in a skin 300 high, a panel of 450 gives 200 + 450 - 300 = 350. The
    // limit of 0 keeps a very low panel from giving a negative height.
    const int listHeight = std::max(0, listSkinRect_.height() + H - skinSize_.height());
    list_->setGeometry(listSkinRect_.left(), listSkinRect_.top(), listSkinRect_.width(),
                       listHeight);
    list_->RepositionBars();
    repaintList();
    update();
}

void PlaylistDlg::resizeEvent(QResizeEvent* event) {
    CSlideSon::resizeEvent(event);
    layoutControls();
}

void PlaylistDlg::paintEvent(QPaintEvent*) {
    // The labels and the list cover the panel.
}

// Applies the size dragged out with the band, once the mouse is released. Without a band there is
// nothing to apply.
void PlaylistDlg::rubberBandRelease(int code) {
    const std::optional<QRect> band = band_.release();
    if (!band) return;
    clearPressInside();
    int top = band->top(), bottom = band->top() + band->height();
    // The width never changes; the skin height is the least the panel keeps.
    if (bottom - top < skinSize_.height()) {
        // The edge that was dragged gives way and the opposite one stays. With a least height of
        // 300 and a band from 100 to 250, dragging the bottom edge gives 100 to 400, and dragging
        // the top edge gives -50 to 250.
        if (movesBottomEdge(code))
            bottom = top + skinSize_.height();
        else
            top = bottom - skinSize_.height();
    }
    const QRect target(band->left(), top, skinSize_.width(), bottom - top);
    placeTo(target.topLeft());
    resize(target.size());
    layoutControls();
}

} // namespace kv::app
