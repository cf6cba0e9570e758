// The docked panels and the playback control bar on the real skin, language file, sample card
// and player: docking and tearing off, the playlist's rows, keys, menus and resize, the bar's
// hide timer and its forwarding to the main view.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/commands.h"
#include "app/display.h"
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/playbackcontroldlg.h"
#include "app/playlistdlg.h"
#include "app/trackexport.h"
#include "app/trackimport.h"
#include "metadata/recording.h"
#include "metadata/track_export.h"
#include "metadata/track_import.h"
#include "panels/slideson.h"
#include "platform/language.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/timers.h"
#include "player/player.h"
#include "sample_tiles.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/skinlistctrl.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "tests/app/view_support.h"
#include "views/mapbgdlg.h"
#include "views/sensordlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace kv::app;
namespace msg = kv::platform::msg;
namespace ids = kv::skin::ids;
using kv::platform::LParam;
using kv::platform::sendMessage;

using kvtest::binDir;
using kvtest::cardDir;
using kvtest::waitFor;

// Walks the source depth and all and stops at the first failure, leaving what was copied so far.
// Cutting off from.size() characters keeps the leading slash: with from "/a/card",
// "/a/card/Blackbox/x.mp4" becomes to + "/Blackbox/x.mp4". So from must not end in a slash.
// QFile::copy refuses to overwrite, so the target should be a new folder.
bool copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target)) return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// A mouse event as the window system delivers it, with the buttons held.
void sendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons held) {
    // The held buttons are the state after the event, as Qt reports it: a press includes its own
    // button, a release no longer does. The global position is worked out from where the widget is
    // now, so it is right even after the widget has moved.
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, held,
                  Qt::NoModifier);
    // Delivered directly, so the handlers have run when this returns; whatever they post still
    // waits for the event loop.
    QApplication::sendEvent(w, &e);
}

// A click on a skinned button; its command is posted, so the queue is served.
void click(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCoreApplication::processEvents();
}

// Qt puts the double-click event in the place of the second press, so the sequence is press,
// release, double click, release. The first pair matters as well, since a list may react to it by
// changing its selection.
void doubleClick(QWidget* w, QPoint at) {
    sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    sendMouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Goes straight to the widget whatever has the focus. Press and release are sent separately so
// that a test can tell which of them acts; a key event the widget ignores goes on to its parent,
// as with real input.
void sendKey(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(w, &e);
}

// --- the docked panel base alone ----------------------------------------------------------------

class SlideSonTest : public ::testing::Test {
protected:
    // The panel is given the view, not the window, as parent and has to find the window above it
    // by itself. The window is shown before the panel is made, so it already has its place on the
    // screen.
    void SetUp() override {
        master.setGeometry(100, 80, 400, 300);
        view = new QWidget(&master);
        master.show();
        panel = new CSlideSon(view);
    }
    // The cursor source is static, shared by every panel, and a test's source refers to a local
    // variable of that test. It is cleared so that it does not outlive the variable into the next
    // test.
    void TearDown() override { CSlideSon::setCursorSource({}); }

    // Without a frame the window's geometry and its outer edges are the same, so the expected
    // positions can be worked out from plain numbers.
    QWidget master{nullptr, Qt::Window | Qt::FramelessWindowHint};
    QWidget* view = nullptr;
    CSlideSon* panel = nullptr; // a child of view, deleted with it
};

// With the window at x 100 and 400 wide, a panel 200 wide stands at 100 on the left, 100 + (400 -
// 200) / 2 = 200 centred and 100 + 400 - 200 = 300 on the right. The window's lower edge is 80 +
// 300 = 380: the panel starts 50 above it, its own height, and slideIn brings it down to 380.
TEST_F(SlideSonTest, DocksUnderTheMasterByAlignmentAndFollowsIt) {
    EXPECT_EQ(panel->master(), &master);
    EXPECT_EQ(panel->side(), 1);
    EXPECT_FALSE(panel->attached());
    struct Case {
        int alignment;
        int x;          // master at x 100, width 400; panel 200 wide
        int xAfterMove; // master moved to x 160
    } cases[] = {{CSlideSon::kAlignLeft, 100, 160},
                 {CSlideSon::kAlignCentre, 200, 260},
                 {CSlideSon::kAlignRight, 300, 360}};
    for (const Case& c : cases) {
        // The case before left the window moved and shorter, so each case sets it back before it
        // places the panel.
        master.setGeometry(100, 80, 400, 300);
        panel->setAlignment(c.alignment);
        // The arguments are left, top, right and bottom: 500 to 700 and 500 to 550 give a size of
        // 200 by 50. The corner at 500, 500 must not show up in the result.
        panel->placeAt(500, 500, 700, 550); // only the size counts
        EXPECT_TRUE(panel->attached());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->geometry(), QRect(c.x, 380 - 50, 200, 50)) << c.alignment; // tucked behind
        panel->slideIn();
        EXPECT_EQ(panel->geometry(), QRect(c.x, 380, 200, 50)) << c.alignment;

        // The window changes its height as well as its place, so the panel has to follow the lower
        // edge, now 40 + 200 = 240, and not just the distance the window moved.
        master.setGeometry(160, 40, 400, 200);
        panel->reposition();
        EXPECT_EQ(panel->geometry(), QRect(c.xAfterMove, 240, 200, 50)) << c.alignment;
    }
}

// A panel the user dragged away must not jump back when the main window moves.
TEST_F(SlideSonTest, TornOffPanelStaysUntilPlacedAgain) {
    panel->setAlignment(CSlideSon::kAlignLeft);
    panel->placeAt(0, 0, 200, 50);
    panel->slideIn();
    QPoint cursor = panel->geometry().center();
    // Captured by reference, so assigning to cursor later in the test moves the pointer the panel
    // sees.
    CSlideSon::setCursorSource([&] { return cursor; });

    // Our own placements never tear it off, even right after a press inside.
    sendMouse(panel, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    // The panel moves here with the button down in it, yet stays attached because reposition made
    // the move. It lands at x 120 and y 90 + 300 = 390.
    master.move(120, 90);
    panel->reposition();
    EXPECT_TRUE(panel->attached());
    EXPECT_EQ(panel->pos(), QPoint(120, 390));

    // The user drags it: it moves with the cursor inside it.
    cursor = QPoint(630, 530);
    // A move that does not come from the panel's own placing, with the cursor at 30, 30 inside the
    // new rectangle, counts as the user's drag. The cursor is set first because the panel may ask
    // for it during the move.
    panel->move(600, 500);
    EXPECT_FALSE(panel->attached());
    sendMouse(panel, QEvent::MouseButtonRelease, QPoint(30, 30), Qt::LeftButton, Qt::NoButton);
    master.move(50, 50);
    panel->reposition();
    EXPECT_EQ(panel->pos(), QPoint(600, 500));

    // Placing the panel again is what docks it again: from here on it follows the window as
    // before, to x 70 and y 60 + 300 = 360.
    panel->placeAt(0, 0, 200, 50);
    panel->slideIn();
    EXPECT_TRUE(panel->attached());
    master.move(70, 60);
    panel->reposition();
    EXPECT_EQ(panel->pos(), QPoint(70, 360));
}

// --- the panels in the viewer
// ---------------------------------------------------------------------

class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(binDir() + QStringLiteral("/ResStorage.dat")))
            << "resource archive not built";
        ASSERT_TRUE(QDir(cardDir() + QStringLiteral("/Blackbox")).exists())
            << "sample card fixture not built";
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(kvtest::prepareViewer(tmp_.filePath(QStringLiteral("registry.ini"))));
        setMessageBoxHook([this](const QString& t, MessageKind) {
            boxes.push_back(t);
            return kAnswerNo;
        });
        card = tmp_.filePath(QStringLiteral("card"));
        ASSERT_TRUE(copyTree(cardDir(), card));

        frame_ = kvtest::createFrame(kvtest::withoutLoadingDialog());
        ASSERT_NE(frame_, nullptr);
        ASSERT_NE(state().playlistDlg, nullptr);
        ASSERT_NE(state().controlDlg, nullptr);
        ASSERT_EQ(state().playlist, state().playlistDlg.get());
    }
    void TearDown() override {
        frame_.reset();
        setMessageBoxHook({});
        PlaylistDlg::setMenuChooser({});
        setTrackSaveChooser({});
        setTrackOpenChooser({});
        setTrackOffsetChooser({});
        CSlideSon::setCursorSource({});
        PlaybackControlDialog::setCursorSource({});
    }

    CChildView& view() { return *frame_->view(); }

    // Gives the view's inner state for reading. The accessors below dereference pointers in it
    // that SetUp has checked, so they are good for as long as the frame exists.
    const ViewState& state() { return ViewProbe::state(view()); }
    PlaylistDlg& playlist() { return *state().playlistDlg; }
    PlaybackControlDialog& control() { return *state().controlDlg; }
    // The cast is not checked at run time, so the id must be that of a slider.
    kv::skin::CSliderCtrlEx* slider(int id) {
        return static_cast<kv::skin::CSliderCtrlEx*>(view().control(id));
    }
    kv::skin::CSkinListCtrl& list() { return *playlist().list(); }

    // Opens the copied card and makes sure of four rows, so a test may use rows 0 to 3 without
    // checking. A failed ASSERT in a helper ends the helper, not the test that called it.
    void openCard() {
        ASSERT_EQ(kv::platform::sendOpenFolder(&view(), card), 1);
        ASSERT_GE(playlist().rowCount(), 4);
    }
    // Opening a row does not mean that it plays yet. Waiting until channel 0 reports a position of
    // zero or more lets the test go on with a player that is really running.
    void openAndPlay(int row) {
        ASSERT_TRUE(view().openRow(row));
        ASSERT_TRUE(
            waitFor([&] { return kv::player::PlayerGetPosition(view().channelPlayer(0)) >= 0; }));
    }
    // The point is in the coordinates of the list's viewport, so mouse events that use it have to
    // be sent to the viewport and not to the list.
    QPoint rowCentre(int row) { return list().visualItemRect(list().topLevelItem(row)).center(); }
    // Column 2 holds the date as year, month, day and time with leading zeros, so comparing the
    // texts compares the times and the tests can check the order with is_sorted.
    std::vector<QString> dates() {
        std::vector<QString> d;
        for (int r = 0; r < playlist().rowCount(); ++r)
            d.push_back(playlist().cellText(r, 2));
        return d;
    }

    // Declared before the frame so that it is destroyed after it: the folder with the card and the
    // registry file is deleted with this object.
    QTemporaryDir tmp_;
    QString card;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<QString> boxes;
};

TEST_F(PanelsTest, PlaylistHangsCentredUnderTheMainWindowWithTheCardsRows) {
    const kv::skin::SkinRect skin = state().res->GetRect(ids::kPlaylistPanel);
    const QRect main = frame_->frameGeometry();
    EXPECT_TRUE(playlist().isVisible());
    // QRect::bottom is the last row inside the rectangle, top + height - 1, so the first row below
    // the window is bottom + 1. The frame geometry is used because the panel hangs under the outer
    // edge, title bar included.
    EXPECT_EQ(playlist().geometry(), QRect(main.left() + (main.width() - skin.width()) / 2,
                                           main.bottom() + 1, skin.width(), skin.height()));
    EXPECT_EQ(list().headerItem()->text(2), view().text(162));
    EXPECT_EQ(list().columnWidth(0), 0);
    EXPECT_EQ(playlist().button(PlaylistDlg::kDeleteButton)->toolTip(), view().text(202));

    openCard();
    for (int r = 0; r < playlist().rowCount(); ++r) {
        EXPECT_FALSE(playlist().rowKey(r).empty()) << r;
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                .match(playlist().cellText(r, 2))
                .hasMatch())
            << playlist().cellText(r, 2).toStdString();
        EXPECT_TRUE(playlist().cellText(r, 3) == "O" || playlist().cellText(r, 3) == "X");
    }
    // A front file without its rear twin shows "X" in the rear column.
    bool rearMissing = false;
    // One row is enough, since which recording lacks its rear file depends on the card. Without
    // such a row the test would say nothing about the "X".
    for (int r = 0; r < playlist().rowCount(); ++r)
        rearMissing |= playlist().cellText(r, 4) == "X";
    EXPECT_TRUE(rearMissing);
}

TEST_F(PanelsTest, HeaderClickSortsAndRightClickFiltersByMode) {
    openCard();
    const std::vector<QString> oldestFirst = dates();
    ASSERT_TRUE(std::is_sorted(oldestFirst.begin(), oldestFirst.end()));

    // The header is a scroll area of its own, so the click goes to its viewport. The new order is
    // then waited for instead of expected at once.
    QTest::mousePress(list().header()->viewport(), Qt::LeftButton, {}, QPoint(150, 5));
    QTest::mouseRelease(list().header()->viewport(), Qt::LeftButton, {}, QPoint(150, 5));
    ASSERT_TRUE(waitFor([&] { return !state().sortAscending; }));
    std::vector<QString> newestFirst = dates();
    // Read backwards the dates must rise, which also allows two rows with the same date. The size
    // is compared as well, because a list that lost rows could still be in order.
    EXPECT_TRUE(std::is_sorted(newestFirst.rbegin(), newestFirst.rend()));
    EXPECT_EQ(newestFirst.size(), oldestFirst.size());

    // The mode filter menu pops up at the header; choose the event recordings.
    QString chosen;
    // The menu may run its own event loop and keep the mouse press below from returning, so the
    // choice has to come from a timer started beforehand. It looks every 10 ms until a popup is
    // open and stops itself before choosing, so that it chooses once.
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        pick.stop();
        for (QAction* a : menu->actions())
            if (a->data().toInt() == cmd::FilterEvent) {
                chosen = a->text();
                menu->setActiveAction(a);
            }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    pick.start(10);
    QTest::mousePress(list().header()->viewport(), Qt::RightButton, {}, QPoint(150, 5));
    ASSERT_TRUE(waitFor([&] { return state().modeFilter == kv::kModeEvent; }));
    EXPECT_EQ(chosen, view().text(166));
    ASSERT_GE(playlist().rowCount(), 1);
    // Fewer rows than before shows that the filter really dropped something. On a card with event
    // recordings alone, the check of the mode column would pass without any filtering.
    EXPECT_LT(playlist().rowCount(), int(oldestFirst.size()));
    for (int r = 0; r < playlist().rowCount(); ++r)
        EXPECT_EQ(playlist().cellText(r, 1), view().text(166)) << r;
    // The list was sorted newest first a moment ago; choosing a filter puts it back to oldest
    // first.
    EXPECT_TRUE(state().sortAscending);
}

TEST_F(PanelsTest, DoubleClickOpensARowAndNothingBelowTheRows) {
    openCard();
    view().onCommand(cmd::FilterEvent); // few rows, so there is room below them
    ASSERT_GE(playlist().rowCount(), 1);
    // Three pixels above the lower edge of the viewport, which lies below the last row now that
    // the filter has shortened the list.
    doubleClick(list().viewport(), QPoint(150, list().viewport()->height() - 3));
    EXPECT_FALSE(view().recordingLoaded());

    doubleClick(list().viewport(), rowCentre(0));
    ASSERT_TRUE(view().recordingLoaded());
    // Three things have to agree after opening: a recording is loaded, the view's current key is
    // that of the row clicked, and the list marks that row.
    EXPECT_EQ(state().currentKey, playlist().rowKey(0));
    EXPECT_EQ(playlist().markedRow(), 0);
}

TEST_F(PanelsTest, DeletingThePlayingRowStopsPlaybackAndKeepsTheFiles) {
    openCard();
    openAndPlay(1);
    // Key and path are fetched before the deletion, because afterwards the catalogue has no entry
    // to ask. The key, unlike the row number, still names the same recording when the rows below
    // move up.
    const std::u16string key = playlist().rowKey(1);
    const QString front = QFile::decodeName(
        QByteArray::fromStdString(*state().catalogue.path(key, kv::kFrontChannel)));
    const int rows = playlist().rowCount();
    playlist().selectRow(1);

    sendKey(&list(), QEvent::KeyPress, Qt::Key_Delete);
    EXPECT_FALSE(view().recordingLoaded());
    EXPECT_TRUE(state().currentKey.empty());
    EXPECT_EQ(state().currentRow, -1);
    EXPECT_EQ(playlist().rowCount(), rows - 1);
    EXPECT_EQ(state().catalogue.entry(key), nullptr);
    for (int r = 0; r < playlist().rowCount(); ++r)
        EXPECT_NE(playlist().rowKey(r), key);
    // The row leaves the list and the catalogue, but the recording stays on the disk.
    EXPECT_TRUE(QFile::exists(front));

    // The delete button removes the selection too, here a row that is not playing.
    playlist().selectRow(0);
    click(playlist().button(PlaylistDlg::kDeleteButton));
    EXPECT_EQ(playlist().rowCount(), rows - 2);
}

// The row is selected and the list gets the key directly, so it is the enlarged state that makes
// Delete do nothing here. Leaving that state must also bring the panel back.
TEST_F(PanelsTest, DeleteKeyDoesNothingWhileAChannelIsEnlarged) {
    openCard();
    openAndPlay(0);
    view().setEnlarged(true, 0);
    ASSERT_EQ(kv::player::enlargedChannel(), 0);
    const int rows = playlist().rowCount();
    playlist().selectRow(0);
    sendKey(&list(), QEvent::KeyPress, Qt::Key_Delete);
    EXPECT_EQ(playlist().rowCount(), rows);
    EXPECT_TRUE(view().recordingLoaded());
    view().setEnlarged(false, 0);
    EXPECT_TRUE(playlist().isVisible()); // hidden while enlarged, back afterwards
}

TEST_F(PanelsTest, KeysOfThePanel) {
    openCard();
    openAndPlay(0);
    ASSERT_FALSE(state().stopped);
    // Space toggles playback once, on release; the press is swallowed.
    sendKey(&list(), QEvent::KeyPress, Qt::Key_Space);
    EXPECT_FALSE(state().stopped);
    sendKey(&list(), QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_TRUE(state().stopped);
    // Escape and Enter do not close the panel.
    sendKey(&list(), QEvent::KeyPress, Qt::Key_Escape);
    sendKey(&list(), QEvent::KeyPress, Qt::Key_Return);
    EXPECT_TRUE(playlist().isVisible());
    // Alt+F4 closes the main window, after the key has been handled.
    sendKey(&list(), QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
    // The frame is still there straight after the key, since the closing is put off until the
    // handler has returned. Closing at once would take down the main window while its panel is
    // still handling the event.
    EXPECT_TRUE(frame_->isVisible());
    ASSERT_TRUE(waitFor([&] { return !frame_->isVisible(); }, 2000));
}

TEST_F(PanelsTest, VerifyFromTheListMenuTellsIntactFromChanged) {
    openCard();
    int offered = 0;
    PlaylistDlg::setMenuChooser([&](const std::vector<std::pair<QString, int>>& items, QPoint) {
        ++offered;
        EXPECT_EQ(items.size(), 3u); // verify, export track, import track
        return items.empty() ? 0 : items.front().second;
    });
    auto rightClick = [&](QPoint at) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, list().viewport()->mapToGlobal(at));
        QApplication::sendEvent(list().viewport(), &e);
    };
    rightClick(rowCentre(0));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back(), view().text(text::Intact));

    // One byte changed in the middle of the front file.
    const QString front = QFile::decodeName(QByteArray::fromStdString(
        *state().catalogue.path(playlist().rowKey(0), kv::kFrontChannel)));
    QFile f(front);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 at = f.size() / 2;
    ASSERT_TRUE(f.seek(at));
    char c = 0;
    ASSERT_TRUE(f.getChar(&c));
    ASSERT_TRUE(f.seek(at));
    ASSERT_TRUE(f.putChar(char(c ^ 0x5A)));
    f.close();
    rightClick(rowCentre(0));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes.back(), view().text(text::NotIntact));
    EXPECT_EQ(offered, 2);

    // Below the rows there is nothing to verify.
    view().onCommand(cmd::FilterEvent);
    rightClick(QPoint(150, list().viewport()->height() - 3));
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(boxes.size(), 2u);
}

// "Export track" in the list menu writes the selected rows' track, merged in time order, in the
// format of the file's extension or else of the chosen filter; what goes wrong is told.
TEST_F(PanelsTest, ExportTrackFromTheListMenuWritesTheSelectedRowsTrack) {
    // A row without a track: a recording's name on bytes that are none.
    {
        QFile junk(card + QStringLiteral("/Blackbox/2026_01_01_00h_00m_00s_F_norm.mp4"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(2048, 'x'));
    }
    openCard();
    ASSERT_TRUE(QString::fromStdU16String(playlist().rowKey(0)).startsWith(u"2026_01_01"));
    std::vector<std::pair<QString, int>> offered;
    PlaylistDlg::setMenuChooser([&](const std::vector<std::pair<QString, int>>& items, QPoint) {
        offered = items;
        return PlaylistDlg::kExportTrack;
    });
    QTemporaryDir out;
    std::vector<TrackSaveChoice> answers;
    int asked = 0;
    setTrackSaveChooser(
        [&](QWidget*, const QString& title, const QStringList& filters, const QString&) {
            ++asked;
            EXPECT_EQ(title, view().text(tracktext::DialogTitle));
            EXPECT_EQ(filters.size(), 3);
            const TrackSaveChoice answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    auto rightClick = [&](int row) {
        const QPoint at = rowCentre(row);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, list().viewport()->mapToGlobal(at));
        QApplication::sendEvent(list().viewport(), &e);
    };
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    // What the three real rows hold, merged.
    list().clearSelection();
    std::vector<std::vector<kv::ExportPoint>> tracks;
    for (int r = 1; r <= 3; ++r) {
        list().topLevelItem(r)->setSelected(true);
        kv::RecordingMetadata m;
        m.read(*state().catalogue.path(playlist().rowKey(r), kv::kFrontChannel));
        tracks.push_back(kv::exportPoints(m.gpsData.data(), m.gpsData.size()));
    }
    const std::vector<kv::ExportPoint> merged = kv::mergeTracks(tracks);
    ASSERT_GT(merged.size(), tracks[0].size());

    answers = {{out.filePath(QStringLiteral("drive")), 0},      // GPX by the filter
               {out.filePath(QStringLiteral("drive.KML")), 2},  // KML by the extension
               {out.filePath(QStringLiteral("drive.csv")), 0}}; // CSV by the extension
    for (int i = 0; i < 3; ++i)
        rightClick(2);
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[1],
              std::make_pair(view().text(tracktext::MenuItem), int(PlaylistDlg::kExportTrack)));
    EXPECT_EQ(offered[2],
              std::make_pair(view().text(importtext::MenuItem), int(PlaylistDlg::kImportTrack)));
    EXPECT_TRUE(boxes.empty());
    QStringList written = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    written.sort();
    EXPECT_EQ(written, QStringList({QStringLiteral("drive.KML"), QStringLiteral("drive.csv"),
                                    QStringLiteral("drive.gpx")})); // no temporary file left

    const QString gpx = read(out.filePath(QStringLiteral("drive.gpx")));
    EXPECT_TRUE(gpx.contains(QStringLiteral("version=\"1.1\"")));
    const QRegularExpression time(QStringLiteral("<trkpt[^>]*>.*?<time>([^<]+)</time>"),
                                  QRegularExpression::DotMatchesEverythingOption);
    QStringList times;
    for (auto it = time.globalMatch(gpx); it.hasNext();)
        times << it.next().captured(1);
    ASSERT_EQ(std::size_t(times.size()), merged.size());
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(times.front(), QString::fromStdString(kv::isoTime(merged.front().timeMs)));
    EXPECT_TRUE(read(out.filePath(QStringLiteral("drive.KML"))).contains(QStringLiteral("<kml")));
    const QStringList csv = read(out.filePath(QStringLiteral("drive.csv")))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(std::size_t(csv.size()), merged.size() + 1);
    // The card says its zone (UTC+1): the CSV gives it beside each UTC time.
    EXPECT_TRUE(csv[0].startsWith(QStringLiteral("time_utc,local_offset,latitude,longitude")));
    EXPECT_TRUE(csv[1].contains(QStringLiteral("Z,+01:00,"))) << csv[1].toStdString();

    // Cancelled: nothing written, nothing told.
    answers = {{QString(), 0}};
    rightClick(1);
    EXPECT_TRUE(boxes.empty());
    // A folder that is not there: told, nothing left behind.
    answers = {{out.filePath(QStringLiteral("gone/drive.gpx")), 0}};
    rightClick(1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith(view().text(tracktext::WriteFailed)));
    EXPECT_FALSE(QDir(out.filePath(QStringLiteral("gone"))).exists());
    // The row clicked outside the selection goes alone: it has no track, and that is told first.
    rightClick(0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], view().text(tracktext::NoTrack));
    EXPECT_EQ(asked, 5);
}

// A phone's GPX imported for a recording without GPS: kept beside the preferences (not on the
// card), the recording shows it on the map and its speed; a track of another day is told.
TEST_F(PanelsTest, ImportTrackGivesARecordingWithoutGpsItsTrackAndSpeed) {
    // 01:00 on the camera's clock, whose card says UTC+1 ("Time zone" 13): 00:00 UTC.
    const QString name = QStringLiteral("2026_01_01_01h_00m_00s_F_norm.mp4");
    const QString path = card + QStringLiteral("/Blackbox/") + name;
    const QByteArray command = "'" + QFile::encodeName(binDir()) +
                               "/korvane-sample-recording' --seconds 10 --fps 10 --width 64 "
                               "--height 64 --tone 0 --no-camera-boxes '" +
                               QFile::encodeName(path) + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.constData()), 0);
    openCard();
    int row = -1;
    for (int r = 0; r < playlist().rowCount(); ++r)
        if (QString::fromStdU16String(playlist().rowKey(r)).startsWith(u"2026_01_01_01h")) row = r;
    ASSERT_GE(row, 0);
    // 0.0001 degrees north a second, about 40 km/h, from a minute before to a minute after.
    QString gpx = QStringLiteral("<gpx version=\"1.1\"><trk><trkseg>");
    for (int s = -60; s <= 60; s += 5) {
        const long long ms = 1'767'225'600'000LL + s * 1000LL; // 2026-01-01T00:00:00Z
        gpx += QStringLiteral("<trkpt lat=\"%1\" lon=\"8.5\"><time>%2</time></trkpt>")
                   .arg(47 + 0.0001 * s, 0, 'f', 7)
                   .arg(QString::fromStdString(kv::isoTime(ms)));
    }
    gpx += QStringLiteral("</trkseg></trk></gpx>");
    const QString phone = tmp_.filePath(QStringLiteral("phone.gpx"));
    {
        QFile f(phone);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(gpx.toUtf8());
    }
    const QString otherDay = tmp_.filePath(QStringLiteral("other.gpx"));
    {
        QFile f(otherDay);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString(gpx)
                    .replace(QStringLiteral("2026-01-01"), QStringLiteral("2025-06-01"))
                    .toUtf8());
    }
    int choice = PlaylistDlg::kImportTrack;
    std::vector<std::pair<QString, int>> offered;
    PlaylistDlg::setMenuChooser([&](const std::vector<std::pair<QString, int>>& items, QPoint) {
        offered = items;
        return choice;
    });
    QString answer;
    setTrackOpenChooser([&](QWidget*, const QString& title) {
        EXPECT_EQ(title, view().text(importtext::DialogTitle));
        return answer;
    });
    auto rightClick = [&] {
        list().clearSelection();
        const QPoint at = rowCentre(row);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, list().viewport()->mapToGlobal(at));
        QApplication::sendEvent(list().viewport(), &e);
    };
    // The offset dialog tells the camera clock 10 s slow.
    std::vector<OffsetQuestion> questions;
    setTrackOffsetChooser([&](QWidget*, const OffsetQuestion& q) {
        questions.push_back(q);
        return std::optional<OffsetAnswer>(OffsetAnswer{.seconds = 10});
    });
    // Where each recording's track comes from, as its playlist row and the panels say it.
    auto sourceCell = [&](int r) {
        while (playlist().countMarks(1000)) {
        }
        return playlist().cellText(r, PlaylistDlg::kTrackColumn);
    };
    auto shownSource = [&] {
        const QString speedTip = view().control(ctl::SpeedValue)->toolTip();
        EXPECT_EQ(
            static_cast<kv::skin::CStaticEx*>(state().mapDlg->bar(kv::views::MapBGDlg::kTopBar))
                ->Text(),
            speedTip);
        return speedTip;
    };
    auto sourceTip = [&](unsigned source) {
        return view().text(importtext::SourceTip).arg(view().text(source));
    };
    EXPECT_EQ(sourceCell(row), view().text(importtext::SourceNone));
    const std::string front = QFile::encodeName(path).toStdString();
    answer = otherDay;
    rightClick();
    EXPECT_EQ(offered.size(), 3u); // nothing to remove yet
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], view().text(importtext::NoCover));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(kv::importedTrackPath(front).c_str())));

    // Dropped on the viewer with the row selected (a drop opens the file in the main view): each
    // frame gets the place of 10 s later.
    list().clearSelection();
    list().topLevelItem(row)->setSelected(true);
    EXPECT_EQ(kv::platform::sendOpenFile(&view(), QFile::encodeName(phone)), 1);
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_EQ(questions.size(), 2u); // the menu's import of another day, then the drop
    EXPECT_EQ(questions[1].file, phone);
    EXPECT_EQ(questions[1].points, 25u);
    EXPECT_FALSE(questions[1].systemZone); // the card says its zone
    const QString kept = QFile::decodeName(kv::importedTrackPath(front).c_str());
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(kept.startsWith(card));
    EXPECT_TRUE(kept.startsWith(tmp_.path())); // beside the preferences

    // A recording with fixes of its own: they measure its clock, which keeps the card's zone.
    int withFixes = -1;
    for (int r = 0; r < playlist().rowCount(); ++r)
        if (QString::fromStdU16String(playlist().rowKey(r)).startsWith(u"2026_01_15_09h_30m_00s"))
            withFixes = r;
    ASSERT_GE(withFixes, 0);
    EXPECT_EQ(sourceCell(withFixes), view().text(importtext::SourceCamera));
    EXPECT_EQ(sourceCell(row), view().text(importtext::SourceImported));
    EXPECT_FALSE(questions[1].cameraFixes); // nothing for the import to win over
    list().clearSelection();
    list().topLevelItem(withFixes)->setSelected(true);
    EXPECT_EQ(playlist().importTrackFile(otherDay), 0);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[2].measuredOffsetMs, 0);
    EXPECT_TRUE(questions[2].cameraFixes);
    EXPECT_FALSE(questions[1].measuredOffsetMs);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], view().text(importtext::NoCover));

    openAndPlay(row);
    const auto& track = state().trackPoints;
    ASSERT_EQ(track.size(), 100u);
    for (std::size_t i = 0; i < track.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(track[i].isValidFix());
        EXPECT_NEAR(track[i].latitude, 47 + 0.0001 * (10 + 0.1 * double(i)), 1e-9);
        EXPECT_NEAR(track[i].speedKnots * 1.852, 40.03, 0.05);
    }
    // The display tick shows the speed of the frame playing: every frame's is 40 km/h.
    view().displayTick();
    EXPECT_EQ(ViewProbe::speedValueText(view()), QStringLiteral("    40"));
    EXPECT_EQ(shownSource(), sourceTip(importtext::SourceImported));

    // The track export writes the imported positions, timed by the frames' moments.
    const QString exported = tmp_.filePath(QStringLiteral("again.gpx"));
    setTrackSaveChooser([&](QWidget*, const QString&, const QStringList&, const QString&) {
        return TrackSaveChoice{exported, 0};
    });
    choice = PlaylistDlg::kExportTrack;
    rightClick();
    const kv::ImportResult again = kv::readTrackFile(QFile::encodeName(exported).toStdString());
    ASSERT_EQ(again.status, kv::ImportStatus::Ok) << again.message;
    ASSERT_EQ(again.points.size(), 100u);
    EXPECT_EQ(kv::isoTime(again.points[0].timeMs), "2026-01-01T00:00:00.000Z");
    EXPECT_NEAR(again.points[0].latitude, 47.001, 1e-7);

    // Removed again: the menu offers it only now, and the recording shows no track.
    choice = PlaylistDlg::kRemoveTrack;
    rightClick();
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[3],
              std::make_pair(view().text(importtext::RemoveItem), int(PlaylistDlg::kRemoveTrack)));
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_TRUE(state().trackPoints.empty());
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(sourceCell(row), view().text(importtext::SourceNone));
    EXPECT_EQ(shownSource(), sourceTip(importtext::SourceNone));

    // By trip, the recording's trip has no distance; imported again, its figures are read again
    // from the imported track: 10 s at 40 km/h.
    view().onCommand(kv::app::cmd::TripView);
    ASSERT_TRUE(playlist().showsTrips());
    ASSERT_TRUE(waitFor([&] { return !playlist().readingLengths(); }));
    QTreeWidgetItem* header = nullptr;
    for (int h = 0; h < playlist().tripHeaderCount(); ++h)
        if (playlist().tripHeader(h)->text(0).contains(QStringLiteral("2026-01-01 01:00:00")))
            header = playlist().tripHeader(h);
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(waitFor([&] { return header->text(0).contains(QStringLiteral("km/h")); }));
    EXPECT_TRUE(header->text(0).contains(QStringLiteral("  0 m  0 km/h")))
        << header->text(0).toStdString();
    for (int r = 0; r < playlist().rowCount(); ++r)
        if (QString::fromStdU16String(playlist().rowKey(r)).startsWith(u"2026_01_01_01h"))
            playlist().selectRow(r);
    EXPECT_EQ(playlist().importTrackFile(phone), 1);
    ASSERT_TRUE(waitFor([&] { return header->text(0).contains(QStringLiteral("40 km/h")); }))
        << header->text(0).toStdString();
    EXPECT_TRUE(header->text(0).contains(QStringLiteral("  110 m  ")))
        << header->text(0).toStdString();
}

// The offset dialog's map: the stretch of the track within the recordings follows the slider,
// the caption says when none falls within them, and the import can be chosen over the camera's
// own fixes where a recording has some. Pictured for a person to look at (KV_SCREENSHOT_DIR).
TEST_F(PanelsTest, ImportDialogPreviewsTheMatchAsTheOffsetMoves) {
    const QString tiles = tmp_.filePath(QStringLiteral("area.mbtiles"));
    ASSERT_TRUE(kv::tools::writeMBTiles(tiles, {.south = 47.30,
                                                .west = 8.45,
                                                .north = 47.40,
                                                .east = 8.60,
                                                .minZoom = 10,
                                                .maxZoom = 15}));
    ASSERT_TRUE(kv::platform::RegistryKey().writeString("MapMBTiles", tiles.toStdString()));
    // A drive of ten minutes, a point every 5 s along a bend; two recordings of a minute in it.
    const std::int64_t start = 1'767'225'600'000LL;
    OffsetQuestion question{.file = QStringLiteral("phone.gpx"), .points = 121};
    for (int i = 0; i <= 120; ++i) {
        kv::ExportPoint p;
        p.timeMs = start + i * 5000LL;
        p.hasTime = true;
        const double a = i / 120.0 * 3.0;
        p.latitude = 47.33 + 0.03 * std::sin(a);
        p.longitude = 8.48 + 0.08 * (1 - std::cos(a)) / 2 + 0.02 * i / 120;
        question.track.push_back(p);
    }
    for (const int minute : {3, 4})
        question.recordings.push_back(
            {.startMs = start + minute * 60'000LL, .endMs = start + (minute + 1) * 60'000LL});
    const auto texts = [this](unsigned n) { return view().text(n); };
    for (const bool fixes : {false, true}) {
        SCOPED_TRACE(fixes);
        question.cameraFixes = fixes;
        question.measuredOffsetMs = fixes ? std::optional<std::int64_t>(37'000) : std::nullopt;
        std::unique_ptr<QDialog> dialog(makeOffsetDialog(nullptr, question, texts));
        auto* preview = dialog->findChild<ImportPreview*>(QStringLiteral("preview"));
        auto* slider = dialog->findChild<QSlider*>(QStringLiteral("offset"));
        auto* caption = dialog->findChild<QLabel*>(QStringLiteral("caption"));
        ASSERT_TRUE(preview && slider && caption);
        EXPECT_EQ(dialog->findChild<QCheckBox*>(QStringLiteral("preferImport")) != nullptr, fixes);
        EXPECT_EQ(preview->matchedCount(), 25u); // 3:00 to 5:00, both ends
        EXPECT_EQ(caption->text(), view().text(importtext::PreviewCaption));
        // A camera clock 30 s slow: the recordings lie 30 s later on the track.
        slider->setValue(30);
        EXPECT_EQ(preview->matchedCount(), 25u);
        slider->setValue(-290);
        EXPECT_EQ(preview->matchedCount(), 3u); // the track begins 1:50 into the first one
        slider->setValue(3600);
        EXPECT_EQ(preview->matchedCount(), 0u);
        EXPECT_EQ(caption->text(), view().text(importtext::PreviewNoMatch));
        slider->setValue(60);
        const QString folder = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (fixes && !folder.isEmpty()) {
            dialog->show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/import-dialog.png")));
        }
    }
}

TEST_F(PanelsTest, OpenMenuOffersFolderAndFileAndCloseShowsThePlaylistButton) {
    std::vector<std::pair<QString, int>> offered;
    // Records what the menu offers and returns 0, which means that nothing was chosen, so no file
    // dialog follows.
    PlaylistDlg::setMenuChooser([&](const std::vector<std::pair<QString, int>>& items, QPoint) {
        offered = items;
        return 0;
    });
    click(playlist().button(PlaylistDlg::kOpenButton));
    const std::vector<std::pair<QString, int>> expected = {{view().text(176), cmd::OpenFolder},
                                                           {view().text(177), cmd::OpenFiles}};
    EXPECT_EQ(offered, expected);

    click(playlist().button(PlaylistDlg::kCloseButton));
    EXPECT_FALSE(playlist().isVisible());
    EXPECT_TRUE(view().control(ctl::Playlist)->isVisible());
}

// The rubber band may make the panel taller, never narrower or shorter than its skin.
TEST_F(PanelsTest, RubberBandResizeKeepsTheSkinWidthAndAtLeastItsHeight) {
    namespace hit = kv::skin::hit;
    const QSize skin = playlist().skinSize();
    const QRect start = playlist().geometry();
    const int listHeight = list().height();
    struct Case {
        const char* what;
        int code;
        QPoint cursor;  // relative to the panel's top left
        QRect expected; // relative to the panel's top left
    } cases[] = {
        {"bottom up: undone", hit::Bottom, {300, 100}, {0, 0, skin.width(), skin.height()}},
        {"top down: undone", hit::Top, {300, 100}, {0, 0, skin.width(), skin.height()}},
        {"bottom down, sideways: taller only",
         hit::BottomRight,
         {1300, skin.height() + 60},
         {0, 0, skin.width(), skin.height() + 60}},
        // The band collapses onto the cursor; the skin height is restored above it.
        {"top past the bottom",
         hit::Top,
         {300, skin.height() + 400},
         {0, 400, skin.width(), skin.height()}},
    };
    for (const Case& c : cases) {
        // Each case starts from the docked rectangle, since the one before may have left the panel
        // taller or moved.
        playlist().setGeometry(start);
        playlist().rubberBandMove(c.code, start.topLeft() + c.cursor);
        EXPECT_FALSE(playlist().rubberBand().isNull()) << c.what;
        // The release turns the band into the panel's new geometry and clears it, so a null band
        // means that no resize is going on.
        playlist().rubberBandRelease(c.code);
        EXPECT_TRUE(playlist().rubberBand().isNull()) << c.what;
        EXPECT_EQ(playlist().geometry(), c.expected.translated(start.topLeft())) << c.what;
        // The list takes up the whole difference in height: 60 more for the panel in the third
        // case is 60 more for the list. The bar stays at the lower edge, whose last row is height
        // - 1.
        EXPECT_EQ(list().height() - listHeight, playlist().height() - skin.height()) << c.what;
        EXPECT_EQ(playlist().bottomBar()->geometry().bottom(), playlist().height() - 1) << c.what;
    }
}

// The labels drive the band: the bottom bar's lower edge resizes, the upper label moves the
// panel and tears it off.
TEST_F(PanelsTest, LabelsResizeAndTearOffThePanel) {
    QPoint cursor;
    CSlideSon::setCursorSource([&] { return cursor; });
    kv::skin::CStaticEx* bar = playlist().bottomBar();
    const QRect start = playlist().geometry();
    const QPoint edge(300, bar->height() - 1);
    sendMouse(bar, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    cursor = bar->mapToGlobal(edge) + QPoint(0, 80);
    sendMouse(bar, QEvent::MouseMove, edge + QPoint(0, 80), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(playlist().rubberBand(),
              QRect(start.left(), start.top(), start.width(), cursor.y() - start.top()));
    sendMouse(bar, QEvent::MouseButtonRelease, edge + QPoint(0, 80), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(playlist().geometry(),
              QRect(start.left(), start.top(), start.width(), cursor.y() - start.top()));
    EXPECT_TRUE(playlist().attached());

    // Dragged by the upper label, away from the main window.
    kv::skin::CStaticEx* upper = playlist().upperLabel();
    const QPoint grip(400, 60);
    sendMouse(upper, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    cursor = upper->mapToGlobal(grip) + QPoint(40, 120);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(40, 120)), QPointF(cursor),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(upper, &move);
    EXPECT_EQ(playlist().pos(), start.topLeft() + QPoint(40, 120));
    EXPECT_FALSE(playlist().attached());
    sendMouse(upper, QEvent::MouseButtonRelease, grip, Qt::LeftButton, Qt::NoButton);
    const QPoint dropped = playlist().pos();
    frame_->move(frame_->pos() + QPoint(30, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(playlist().pos(), dropped);

    // Closed and brought back by the view's playlist button, it is docked again, at its skin size.
    click(playlist().button(PlaylistDlg::kCloseButton));
    ASSERT_TRUE(view().control(ctl::Playlist)->isVisible());
    view().onCommand(ctl::Playlist);
    ASSERT_TRUE(waitFor(
        [&] { return playlist().isVisible() && !view().control(ctl::Playlist)->isVisible(); }));
    EXPECT_TRUE(playlist().attached());
    auto docked = [&] {
        const QRect m = frame_->frameGeometry();
        return QRect(m.left() + (m.width() - start.width()) / 2, m.bottom() + 1, start.width(),
                     start.height());
    };
    EXPECT_EQ(playlist().geometry(), docked());
    frame_->move(frame_->pos() + QPoint(-50, -40)); // still room below it on the screen
    EXPECT_TRUE(waitFor([&] { return playlist().geometry() == docked(); }));
}

// Docked panels that would hang below the screen's edge go where they fit. On a small, a middle
// and a large screen (the test's platform has the three side by side), with every set of the
// three panels open and the frame centred, in the screen's lower right corner, enlarged almost
// to the screen and maximised, each panel lies wholly on the frame's screen and none covers
// another.
TEST_F(PanelsTest, DockedPanelsStayWhollyOnTheScreenAndApart) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 3) << "the screens come from the test's platform configuration";
    CSlideSon* const panels[] = {state().playlistDlg.get(), state().sensorDlg.get(),
                                 state().mapDlg.get()};
    const char* const names[] = {"playlist", "sensor", "map"};
    const int buttons[] = {ctl::Playlist, ctl::Sensor, ctl::Map};
    const unsigned slides[] = {kv::app::timer::PlaylistSlide, kv::app::timer::SensorSlide,
                               kv::app::timer::MapSlide};
    const QSize normal = frame_->size();
    enum Shape { Centred, Corner, Enlarged, Maximised };
    for (QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        for (int shape : {Centred, Corner, Enlarged, Maximised}) {
            for (unsigned set = 1; set < 8; ++set) {
                const std::string where = std::to_string(area.width()) + "x" +
                                          std::to_string(area.height()) + " shape " +
                                          std::to_string(shape) + " panels " + std::to_string(set);
                frame_->showNormal();
                frame_->setGeometry(
                    QRect(area.center() - QPoint(normal.width() / 2, normal.height() / 2), normal));
                for (CSlideSon* p : panels)
                    p->hide();
                for (int i = 0; i < 3; ++i)
                    if (set & (1u << i)) view().onCommand(buttons[i]);
                ASSERT_TRUE(waitFor([&] {
                    return std::none_of(std::begin(slides), std::end(slides),
                                        [&](unsigned t) { return state().timers.isActive(t); });
                })) << where;
                switch (shape) {
                case Corner:
                    frame_->move(area.bottomRight() - QPoint(normal.width(), normal.height()) +
                                 QPoint(1, 1));
                    break;
                case Enlarged:
                    frame_->setGeometry(area.adjusted(10, 10, -10, -10));
                    break;
                case Maximised:
                    frame_->windowHandle()->setScreen(screen);
                    frame_->showMaximized();
                    break;
                default:
                    break;
                }
                QCoreApplication::processEvents();
                ASSERT_TRUE(area.contains(frame_->frameGeometry()))
                    << where << ": the frame itself left the screen";
                // The view's own controls follow the frame's size, maximised too.
                EXPECT_EQ(view().control(ctl::BottomBar)->geometry(),
                          QRect(0, frame_->height() - view().control(ctl::BottomBar)->height(),
                                frame_->width(), view().control(ctl::BottomBar)->height()))
                    << where;
                std::vector<std::pair<int, QRect>> open;
                for (int i = 0; i < 3; ++i) {
                    if (!(set & (1u << i))) continue;
                    EXPECT_TRUE(panels[i]->isVisible()) << where << " " << names[i];
                    EXPECT_TRUE(panels[i]->attached()) << where << " " << names[i];
                    const QRect r = panels[i]->frameGeometry();
                    EXPECT_TRUE(area.contains(r))
                        << where << " " << names[i] << " at " << r.x() << "," << r.y() << " "
                        << r.width() << "x" << r.height();
                    for (const auto& [j, other] : open)
                        EXPECT_FALSE(r.intersects(other))
                            << where << " " << names[i] << " covers " << names[j];
                    open.emplace_back(i, r);
                }
            }
        }
    }
    frame_->showNormal();
}

// --- the playback control bar -------------------------------------------------------------------

TEST_F(PanelsTest, ControlBarIsBuiltFromTheSkinAtTheBottomOfTheScreen) {
    const kv::skin::SkinRect skin = state().res->GetRect(ids::kControlPanel);
    EXPECT_FALSE(control().isVisible());
    EXPECT_EQ(control().geometry(),
              QRect((screenWidth - skin.width()) / 2, screenHeight - skin.height(), skin.width(),
                    skin.height()));
    EXPECT_EQ(control().slider(PlaybackControlDialog::kVolume)->rangeMax(), 128);
    EXPECT_EQ(control().slider(PlaybackControlDialog::kSpeed)->getPos(), 3);
    EXPECT_EQ(control().speedRateText(), QStringLiteral("1x"));
    const struct {
        int v;
        const char* text;
    } values[] = {{-1, "    ---"}, {-20, "    ---"}, {0, "    0"}, {87, "    87"}};
    for (const auto& c : values) {
        control().setSpeedValue(c.v);
        EXPECT_EQ(control().speedValueText(), QString::fromLatin1(c.text)) << c.v;
        EXPECT_EQ(control().speedValue(), c.v);
    }
}

TEST_F(PanelsTest, ControlBarShowsInTheBottomBandAndHidesAfterFiveSecondsAway) {
    openCard();
    openAndPlay(0);
    view().pause();
    // From here the test moves the time itself, so the five seconds and even a full minute pass
    // without waiting and the limit can be checked to the millisecond.
    kv::platform::ManualClock clock;
    QPoint cursor;
    PlaybackControlDialog::setCursorSource([&] { return cursor; });

    view().setEnlarged(true, 0);
    ASSERT_EQ(kv::player::enlargedChannel(), 0);
    EXPECT_EQ(control().geometry().bottom(), displayHeight - 1);
    EXPECT_EQ(control().x(), displayLeft + (displayWidth - control().width()) / 2);
    MovieWndDlg* video = view().videoWindow(0);
    EXPECT_FALSE(control().isVisible());
    // This point is far above the band at the bottom of the screen, so the bar stays hidden; 20
    // above the lower edge it comes up.
    sendMouse(video, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(control().isVisible());
    cursor = QPoint(100, displayHeight - 20);
    sendMouse(video, QEvent::MouseMove, QPoint(100, displayHeight - 20), Qt::NoButton,
              Qt::NoButton);
    ASSERT_TRUE(control().isVisible());

    // Resting in the band keeps it up indefinitely.
    clock.advance(60000);
    EXPECT_TRUE(control().isVisible());

    // Away from the band, any movement over the bar or any button restarts the five seconds.
    cursor = QPoint(100, 100);
    // Without the movement over the bar the time would be up during the second step, since 3000 +
    // 3000 is more than 5000. The movement starts the count again, so just 3000 have passed when
    // the bar is checked.
    clock.advance(3000);
    sendMouse(control().control(PlaybackControlDialog::kBackground), QEvent::MouseMove,
              QPoint(5, 5), Qt::NoButton, Qt::NoButton);
    clock.advance(3000);
    EXPECT_TRUE(control().isVisible());
    // The command starts the count once more: at 4999 the bar is still up, and the last
    // millisecond hides it.
    kv::platform::sendCommand(&control(), PlaybackControlDialog::kPause);
    clock.advance(4999);
    EXPECT_TRUE(control().isVisible());
    clock.advance(1);
    EXPECT_FALSE(control().isVisible());

    // Returning to the normal layout hides it too.
    sendMouse(video, QEvent::MouseMove, QPoint(100, displayHeight - 20), Qt::NoButton,
              Qt::NoButton);
    ASSERT_TRUE(control().isVisible());
    // The key goes to the bar, which has to pass it on: leaving the enlarged layout is the main
    // view's work, and -1 means that no channel is enlarged.
    sendKey(&control(), QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_EQ(kv::player::enlargedChannel(), -1);
    EXPECT_FALSE(control().isVisible());
}

TEST_F(PanelsTest, ControlBarButtonsDriveTheMainView) {
    openCard();
    // Row 1 has a neighbour on both sides, so Next and Previous each have somewhere to go.
    openAndPlay(1);
    kv::platform::sendCommand(&control(), PlaybackControlDialog::kPause);
    EXPECT_TRUE(state().stopped);
    // The bar itself is hidden in the normal layout, so isVisible would be false for both buttons.
    // isVisibleTo asks whether a button would show if the bar did. Play and Pause take turns: the
    // one that can be used next is the one shown.
    EXPECT_TRUE(control().control(PlaybackControlDialog::kPlay)->isVisibleTo(&control()));
    EXPECT_FALSE(control().control(PlaybackControlDialog::kPause)->isVisibleTo(&control()));
    kv::platform::sendCommand(&control(), PlaybackControlDialog::kPlay);
    EXPECT_FALSE(state().stopped);
    EXPECT_TRUE(control().control(PlaybackControlDialog::kPause)->isVisibleTo(&control()));
    kv::platform::sendCommand(&control(), PlaybackControlDialog::kNext);
    EXPECT_EQ(state().currentRow, 2);
    kv::platform::sendCommand(&control(), PlaybackControlDialog::kPrevious);
    EXPECT_EQ(state().currentRow, 1);
    kv::platform::sendCommand(&control(), PlaybackControlDialog::kStop);
    EXPECT_FALSE(view().recordingLoaded());
    EXPECT_EQ(state().currentRow, -1);
}

// Dragging the bar's speed thumb changes only the captions; the release applies the speed, and
// while paused the speed stays at 1x.
TEST_F(PanelsTest, ControlBarSpeedSliderForwardsToTheMainView) {
    openCard();
    openAndPlay(0);
    kv::skin::CSliderCtrlEx* speed = control().slider(PlaybackControlDialog::kSpeed);
    // Drags the thumb to where the slider reads toPos; answers that x.
    auto drag = [&](int toPos, bool release) {
        const QPoint from = speed->thumbRect().center();
        int x = 0;
        while (x < speed->width() && speed->positionAt(x) < toPos)
            ++x;
        sendMouse(speed, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(speed, QEvent::MouseMove, QPoint(x, from.y()), Qt::NoButton, Qt::LeftButton);
        if (release)
            sendMouse(speed, QEvent::MouseButtonRelease, QPoint(x, from.y()), Qt::LeftButton,
                      Qt::NoButton);
        return QPoint(x, from.y());
    };

    const QPoint at5 = drag(5, false);
    EXPECT_EQ(control().speedRateText(), QStringLiteral("3x"));
    EXPECT_EQ(ViewProbe::speedRateText(view()), QStringLiteral("3x"));
    EXPECT_EQ(slider(ctl::Speed)->getPos(), 5);
    sendMouse(speed, QEvent::MouseButtonRelease, at5, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(state().speedCode, 3);
    EXPECT_EQ(ViewProbe::speedRateText(view()), QStringLiteral("3x"));

    view().pause();
    drag(6, true);
    EXPECT_EQ(ViewProbe::speedRateText(view()), QStringLiteral("1x"));
    EXPECT_EQ(control().speedRateText(), QStringLiteral("1x"));
    EXPECT_EQ(speed->getPos(), 3);
    EXPECT_EQ(slider(ctl::Speed)->getPos(), 3);
    EXPECT_EQ(state().speedCode, 1);

    // The volume slider's release sets the volume; its drag does nothing yet.
    kv::skin::CSliderCtrlEx* volume = control().slider(PlaybackControlDialog::kVolume);
    const QPoint v = volume->thumbRect().center();
    sendMouse(volume, QEvent::MouseButtonPress, v, Qt::LeftButton, Qt::LeftButton);
    sendMouse(volume, QEvent::MouseMove, QPoint(1, v.y()), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(slider(ctl::Volume)->getPos(), 50);
    sendMouse(volume, QEvent::MouseButtonRelease, QPoint(1, v.y()), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(kv::player::audioVolume.load(), volume->getPos());
    EXPECT_EQ(slider(ctl::Volume)->getPos(), volume->getPos());
    EXPECT_LT(volume->getPos(), 50);
}

} // namespace

// The Delete key reaches the list and then, unhandled, the panel: it must delete the selection
// once, not go on to the playing row that the first delete leaves selected.
TEST_F(PanelsTest, DeleteKeyRemovesOnlyTheSelectedRowWhileAnotherPlays) {
    openCard();
    openAndPlay(0);
    // Taken as keys before the deletion, because row numbers change when a row goes. Row 3 exists,
    // as openCard has made sure of four rows.
    const std::u16string playing = playlist().rowKey(0);
    const std::u16string chosen = playlist().rowKey(3);
    const int rows = playlist().rowCount();
    // A real click, so that the selection comes about as it does for the user; a single click
    // selects the row without opening it.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rowCentre(3));
    ASSERT_EQ(playlist().selectedRows(), std::vector<int>{3});

    sendKey(&list(), QEvent::KeyPress, Qt::Key_Delete);
    EXPECT_EQ(playlist().rowCount(), rows - 1);
    EXPECT_EQ(state().catalogue.entry(chosen), nullptr);
    EXPECT_TRUE(view().recordingLoaded());
    EXPECT_EQ(state().currentKey, playing);
    // The deleted row lay below the playing one, so the playing row keeps its number 0 and its
    // mark.
    EXPECT_EQ(playlist().rowKey(0), playing);
    EXPECT_EQ(playlist().markedRow(), 0);

    // The playing row does not become the selection, so a second Delete removes nothing.
    EXPECT_TRUE(playlist().selectedRows().empty());
    sendKey(&list(), QEvent::KeyPress, Qt::Key_Delete);
    EXPECT_EQ(playlist().rowCount(), rows - 1);
    EXPECT_TRUE(view().recordingLoaded());
    EXPECT_EQ(state().currentKey, playing);
}
