// The skinned list (row colours, Ctrl+A, fixed columns, header messages, scrollbars) and combo box.
#include "skin/controls/buttonex.h"
#include "skin/controls/skincombobox.h"
#include "skin/controls/skinlistctrl.h"

#include "fixtures.h"
#include "platform/timers.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kv::skin;
using kvtest::mouse;
using kvtest::solid;

namespace {

// The order is the contract: 3 and 4 are the left and right arrows, 6 the horizontal span, 7 and 8
// the vertical bar's ends, 9 and 10 its arrows, 11 its span and 12 its thumb. The sizes matter
// too, because the tests below compute positions from the 12 pixel arrows, 4 pixel ends and 20
// pixel thumbs.
std::array<QImage, 13> listImages() {
    return {solid(6, 20, qRgb(90, 90, 120)),   solid(4, 20, qRgb(70, 70, 100)),
            solid(6, 20, qRgb(90, 90, 120)),   solid(12, 12, qRgb(200, 0, 0)),
            solid(12, 12, qRgb(0, 200, 0)),    solid(20, 12, qRgb(220, 220, 220)),
            solid(4, 12, qRgb(30, 30, 30)),    solid(12, 4, qRgb(10, 10, 10)),
            solid(12, 4, qRgb(20, 20, 20)),    solid(12, 12, qRgb(200, 0, 200)),
            solid(12, 12, qRgb(0, 0, 200)),    solid(12, 4, qRgb(40, 40, 40)),
            solid(12, 20, qRgb(230, 230, 230))};
}

// A shown list with its bars in place. The callback given to Init captures this, so a Playlist
// must stay where it was built. The host owns the list.
struct Playlist {
    QWidget host;
    CSkinListCtrl* list;
    // The row reported as marked; -1 matches no row. The list gets it through the callback, so a
    // test can change it after construction.
    int marked = -1;
    explicit Playlist(int rows = 40) {
        host.resize(400, 300);
        list = new CSkinListCtrl(&host, 1066);
        // This is the outer rectangle. The 12 pixel bars are taken out of it, which leaves the
        // list itself 300 by 200.
        list->setGeometry(10, 10, 312, 212);
        list->setColumnCount(3);
        list->setHeaderLabels(
            {QStringLiteral("Mode"), QStringLiteral("Start time"), QStringLiteral("F")});
        list->header()->resizeSection(0, 80);
        list->header()->resizeSection(1, 150);
        for (int i = 0; i < rows; ++i)
            list->addTopLevelItem(new QTreeWidgetItem(
                {QStringLiteral("Normal"), QStringLiteral("2026-12-18 10:%1").arg(i), "O"}));
        list->Init([this] { return marked; });
        list->SetImages(listImages());
        host.show();
        // Comes last, so that the bars are computed from the final rows, column widths and visible
        // size.
        list->updateBars();
    }
    // Samples the row's background: 60 pixels in is past the short text but still inside the 80
    // pixel first column.
    QRgb rowPixel(int row) {
        const QRect r = list->visualItemRect(list->topLevelItem(row));
        return list->viewport()->grab().toImage().pixel(r.left() + 60, r.center().y()) | 0xFF000000;
    }
    int top() const { return list->verticalScrollBar()->value(); }
};

} // namespace

TEST(SkinListCtrl, GridLinesRuleOffRowsAndColumnsOnlyWhenAsked) {
    Playlist p(5);
    const QRect r = p.list->visualItemRect(p.list->topLevelItem(1));
    // The last pixel column of the first section: with the section starting at 0, that is 79.
    const int columnEnd = p.list->header()->sectionViewportPosition(0) + 80 - 1;
    // Grabs afresh on each call, so the same points can be compared before and after the style
    // change.
    auto at = [&](int x, int y) {
        return p.list->viewport()->grab().toImage().pixel(x, y) | 0xFF000000;
    };
    const QRgb background = toQColor(listcolour::Background).rgb();
    EXPECT_EQ(at(r.left() + 40, r.bottom()), background);
    EXPECT_EQ(at(columnEnd, r.center().y()), background);

    p.list->setExtendedStyle(liststyle::GridLines | liststyle::FullRowSelect);
    const QRgb grid = toQColor(listcolour::GridLine).rgb();
    EXPECT_EQ(at(r.left() + 40, r.bottom()), grid);               // under the row
    EXPECT_EQ(at(columnEnd, r.center().y()), grid);               // between the columns
    EXPECT_EQ(at(r.left() + 40, r.center().y() - 3), background); // the cell itself stays clear
}

TEST(SkinListCtrl, BarsStandBesideAndUnderTheList) {
    Playlist p;
    // 312 by 212 less 12 each way. The vertical bar takes the full height of 212; the horizontal
    // one is 301 wide, so it reaches one pixel under the vertical bar at x = 310.
    EXPECT_EQ(p.list->geometry(), QRect(10, 10, 300, 200));
    EXPECT_EQ(p.list->verticalBar()->geometry(), QRect(310, 10, 12, 212));
    EXPECT_EQ(p.list->horizontalBar()->geometry(), QRect(10, 210, 301, 12));
    // The bars stand outside the list's rectangle and are not its children, so the list has to
    // pass its own hiding and showing on to them.
    p.list->hide();
    EXPECT_FALSE(p.list->verticalBar()->isVisible());
    p.list->show();
    EXPECT_TRUE(p.list->horizontalBar()->isVisible());
}

TEST(SkinListCtrl, SelectedAndMarkedRowColours) {
    Playlist p;
    p.marked = 3;
    p.list->topLevelItem(1)->setSelected(true);
    p.list->topLevelItem(3)->setSelected(false);
    EXPECT_EQ(p.rowPixel(1), qRgb(115, 123, 165));
    EXPECT_EQ(p.rowPixel(3), qRgb(153, 217, 234));
    // Row 2 is neither selected nor marked and shows the plain background, so the colours of its
    // neighbours do not spill over.
    EXPECT_EQ(p.rowPixel(2), qRgb(48, 38, 44));
    EXPECT_TRUE(p.list->topLevelItem(1)->isSelected()); // painting leaves the selection alone
    p.list->topLevelItem(3)->setSelected(true);         // selected wins over marked
    EXPECT_EQ(p.rowPixel(3), qRgb(115, 123, 165));

    // The selected row's text is drawn in RGB (229, 229, 229).
    const QRect r = p.list->visualItemRect(p.list->topLevelItem(1));
    const QImage shot = p.list->viewport()->grab(r).toImage();
    int textPixels = 0;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y)
            textPixels += (shot.pixel(x, y) | 0xFF000000) == qRgb(229, 229, 229);
    // Only a lower bound, because the number of pixels in the pure text colour depends on the font
    // and its smoothing.
    EXPECT_GT(textPixels, 5);
}

TEST(SkinListCtrl, CtrlASelectsEveryRow) {
    Playlist p(12);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QCoreApplication::sendEvent(p.list, &key);
    EXPECT_EQ(p.list->selectedItems().size(), 12);
    // Updates must be enabled again after the bulk selection, or the list would stop repainting.
    EXPECT_TRUE(p.list->updatesEnabled());
}

TEST(SkinListCtrl, ColumnsCannotBeResizedOrMoved) {
    Playlist p;
    QHeaderView* header = p.list->header();
    EXPECT_FALSE(header->sectionsMovable());
    // The last pixel of section 0, where a header would normally start a resize. If resizing were
    // possible, the 40 pixel drag would make the section 120 wide.
    const int divider = header->sectionViewportPosition(1) - 1;
    mouse(header->viewport(), QEvent::MouseButtonPress, {divider, 5});
    mouse(header->viewport(), QEvent::MouseMove, {divider + 40, 5});
    mouse(header->viewport(), QEvent::MouseButtonRelease, {divider + 40, 5});
    EXPECT_EQ(header->sectionSize(0), 80);
    EXPECT_EQ(header->logicalIndex(0), 0);
}

TEST(SkinHeaderCtrl, PressesPostToTheMainView) {
    // Declared before the playlist, so the receiver outlives the header that posts to it.
    kvtest::Recorder mainView;
    kv::platform::mainViewWindow = &mainView;
    Playlist p;
    QWidget* vp = p.list->header()->viewport();
    mouse(vp, QEvent::MouseButtonPress, {30, 5});
    mouse(vp, QEvent::MouseButtonRelease, {30, 5});
    mouse(vp, QEvent::MouseButtonPress, {100, 6}, Qt::RightButton);
    mouse(vp, QEvent::MouseButtonRelease, {100, 6}, Qt::RightButton);
    EXPECT_TRUE(mainView.got.empty()); // posted
    QCoreApplication::processEvents();
    kv::platform::mainViewWindow = nullptr;
    // Four mouse events give two messages: each press posts one and the releases add nothing.
    ASSERT_EQ(mainView.got.size(), 2u);
    EXPECT_EQ(mainView.got[0].message, kv::platform::msg::HeaderClick);
    EXPECT_EQ(mainView.got[1].message, kv::platform::msg::HeaderRightClick);
    // The message carries screen coordinates, so the expected point is mapped from the viewport
    // before comparing.
    const QPoint screen = vp->mapToGlobal(QPoint(100, 6));
    EXPECT_EQ(kv::platform::headerClickPoint(mainView.got[1].wParam, mainView.got[1].lParam),
              screen);
}

TEST(SkinScrollbar, TrackClicksPageAndArrowsRepeat) {
    kv::platform::ManualClock clock;
    Playlist p;
    CSkinVerticleScrollbar* bar = p.list->verticalBar();
    ASSERT_GE(bar->thumbStart(), 16); // top + up arrow
    const int page = p.list->verticalScrollBar()->pageStep();
    // A page must differ from one line, or a track click could not be told from an arrow step.
    ASSERT_GT(page, 1);

    // The track runs from y = 16 to 196. With the list at the top, the 20 pixel thumb covers 16 to
    // 36, so 150 lies below it.
    kvtest::click(bar, {6, 150}); // below the thumb
    EXPECT_EQ(p.top(), page);
    // y = 17 was on the thumb before; after paging down the thumb has moved away and the same spot
    // is track above it.
    kvtest::click(bar, {6, 17}); // above it now
    EXPECT_EQ(p.top(), 0);

    const QPoint down = bar->secondArrowRect().center();
    mouse(bar, QEvent::MouseButtonPress, down);
    clock.advance(299);
    EXPECT_EQ(p.top(), 0);
    clock.advance(1); // 250 ms + 50 ms
    EXPECT_EQ(p.top(), 1);
    // The steps at 350 and 400 ms bring the position from 1 to 3.
    clock.advance(100);
    EXPECT_EQ(p.top(), 3);
    mouse(bar, QEvent::MouseButtonRelease, down); // released over the arrow: one more
    EXPECT_EQ(p.top(), 4);
    // Checks that the release ended the repeat as well as adding its own step.
    clock.advance(500);
    EXPECT_EQ(p.top(), 4);

    const QPoint up = bar->firstArrowRect().center();
    mouse(bar, QEvent::MouseButtonPress, up);
    // The release lands on the track, which must neither complete the arrow click nor count as a
    // page click.
    mouse(bar, QEvent::MouseButtonRelease, QPoint(6, 150)); // released elsewhere: nothing
    EXPECT_EQ(p.top(), 4);
}

TEST(SkinScrollbar, DraggingTheThumbScrollsAfterTheMouseMessage) {
    kv::platform::ManualClock clock;
    Playlist p;
    CSkinVerticleScrollbar* bar = p.list->verticalBar();
    const QPoint thumb = bar->thumbRect().center();
    mouse(bar, QEvent::MouseButtonPress, thumb);
    // y = 400 is far below the 212 pixel bar, so the drag also checks that the position stops at
    // the maximum.
    mouse(bar, QEvent::MouseMove, {6, 400});
    EXPECT_EQ(p.top(), 0); // deferred
    // Runs timers that are already due without moving time on, which is enough for the deferred
    // scroll.
    clock.advance(0);
    EXPECT_EQ(p.top(), p.list->verticalScrollBar()->maximum());
    mouse(bar, QEvent::MouseButtonRelease, {6, 400});
    // From the bottom up: 4 for the end piece, 12 for the arrow and 20 for the thumb, so the thumb
    // starts at 212 - 36 = 176.
    EXPECT_EQ(bar->thumbStart(), bar->height() - 4 - 12 - 20); // at the end of the track

    CSkinHorizontalScrollbar* hbar = p.list->horizontalBar();
    // The sections now add up to 80 + 150 + 400 = 630 pixels against a list 300 wide, which gives
    // the horizontal bar a range.
    p.list->header()->resizeSection(2, 400); // wider than the list
    p.list->updateBars();
    ASSERT_GT(p.list->horizontalScrollBar()->maximum(), 0);
    // On a 301 wide bar this is x = 281, just left of the arrow that starts at 289 and well right
    // of the thumb at the left end.
    kvtest::click(hbar, {hbar->width() - 20, 6}); // right of the thumb: page right
    EXPECT_GT(p.list->horizontalScrollBar()->value(), 0);
}

TEST(SkinScrollbar, ShortListHasNoThumb) {
    Playlist p(3);
    // Three rows fit without scrolling; -1 is the value for no thumb.
    EXPECT_EQ(p.list->verticalBar()->thumbStart(), -1);
    EXPECT_EQ(kvtest::shown(*p.list->verticalBar(), 6, 100), qRgb(40, 40, 40)); // span only
}

TEST(SkinListCtrl, DroppedFilesAreAnnounced) {
    QTemporaryDir dir;
    kvtest::Recorder mainView(true);
    kv::platform::mainViewWindow = &mainView;
    // Makes the protected handler callable. The list has no parent, images or Init call, so
    // announcing a drop must not depend on them.
    struct DropList : CSkinListCtrl {
        using CSkinListCtrl::CSkinListCtrl;
        using CSkinListCtrl::dropEvent;
    } list;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.path())});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    list.dropEvent(&drop);
    kv::platform::mainViewWindow = nullptr;
    ASSERT_EQ(mainView.got.size(), 1u);
    EXPECT_EQ(mainView.got[0].message, kv::platform::msg::OpenFolder);
    EXPECT_EQ(mainView.got[0].text, dir.path());
}

TEST(SkinComboBox, FieldAndItemsInTheSkinColours) {
    QWidget host;
    auto* combo = new CSkinComboBox(&host, 1200);
    combo->setGeometry(0, 0, 120, 24);
    combo->SetImages({solid(8, 24, qRgb(200, 0, 0)), solid(2, 24, qRgb(0, 200, 0)),
                      solid(14, 24, qRgb(0, 0, 200)), solid(4, 2, qRgb(1, 1, 1)),
                      solid(2, 4, qRgb(2, 2, 2)), solid(2, 4, qRgb(3, 3, 3)),
                      solid(4, 2, qRgb(4, 4, 4))});
    // The colours are in 0xBBGGRR order, with red in the low byte: 0x3322AA gives red 0xAA = 170,
    // green 0x22 = 34 and blue 0x33 = 51.
    combo->setHighlightColours(0x3322AA, 0x00FFFF); // RGB (170, 34, 51) on, text yellow
    combo->setNormalColours(0x202020, 0xDDDDDD);
    combo->addItems({QStringLiteral("GMT+9"), QStringLiteral("GMT+0")});
    host.show();
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(kvtest::shown(*combo, 2, 12), qRgb(200, 0, 0));
    // The right-hand bitmap is 14 wide, so in a 120 pixel field it covers x = 106 to 119.
    EXPECT_EQ(kvtest::shown(*combo, 110, 12), qRgb(0, 0, 200));
    EXPECT_EQ(kvtest::shown(*combo, 90, 5), qRgb(32, 32, 32)); // text area, normal background
    EXPECT_EQ(kvtest::shown(*combo, 60, 21),
              qRgb(0, 200, 0)); // below the text area: the centre slice

    // Items as the drop-down list draws them.
    QImage canvas(100, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    {
        // The painter lives in its own block, so it has finished with the canvas before the pixels
        // are read.
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 100, 20);
        option.state = QStyle::State_Enabled | QStyle::State_Selected;
        // Calling the delegate directly checks the item drawing without opening the drop-down: the
        // selected item fills the upper half of the canvas, the plain one the lower half.
        combo->itemDelegate()->paint(&painter, option, combo->model()->index(0, 0));
        option.rect = QRect(0, 20, 100, 20);
        option.state = QStyle::State_Enabled;
        combo->itemDelegate()->paint(&painter, option, combo->model()->index(1, 0));
    }
    // x = 95 is to the right of the short text, so it shows the item's background alone.
    EXPECT_EQ(canvas.pixel(95, 10), qRgb(170, 34, 51));
    EXPECT_EQ(canvas.pixel(95, 30), qRgb(32, 32, 32));
    auto count = [&](QRect r, QRgb c) {
        int n = 0;
        // right() and bottom() of a QRect are the last pixels inside it, hence the inclusive
        // comparisons.
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                n += canvas.pixel(x, y) == c;
        return n;
    };
    EXPECT_GT(count(QRect(0, 0, 100, 20), qRgb(255, 255, 0)), 5);
    EXPECT_EQ(count(QRect(0, 0, 7, 20), qRgb(255, 255, 0)), 0); // text starts after list_left + 5
    EXPECT_GT(count(QRect(0, 20, 100, 20), qRgb(221, 221, 221)), 5);
}

// The resource store's image sets reach the right parts: a slot mix-up would put the wrong
// bitmap on an arrow or a state.
TEST(SkinImageSetGlue, SlotsGoToTheirParts) {
    // The set holds pointers into this array, so the array has to stay alive while the set is in
    // use.
    std::array<QImage, 13> images = listImages();
    SkinImageSet set;
    for (size_t i = 0; i < 13; ++i)
        set.images[i] = &images[i];
    set.count = 13;
    Playlist p;
    p.list->SetImages(set);
    CSkinVerticleScrollbar* vbar = p.list->verticalBar();
    EXPECT_EQ(kvtest::shown(*vbar, 6, 1), qRgb(10, 10, 10));                         // top
    // Up arrow at y = 4 to 15, below the 4 pixel top piece. At the other end the down arrow covers
    // 196 to 207 and the bottom piece 208 to 211.
    EXPECT_EQ(kvtest::shown(*vbar, 6, 8), qRgb(200, 0, 200));                        // up arrow
    EXPECT_EQ(kvtest::shown(*vbar, 6, vbar->height() - 10), qRgb(0, 0, 200));        // down arrow
    EXPECT_EQ(kvtest::shown(*vbar, 6, vbar->height() - 2), qRgb(20, 20, 20));        // bottom
    EXPECT_EQ(kvtest::shown(*vbar, 6, vbar->thumbStart() + 5), qRgb(230, 230, 230)); // thumb
    CSkinHorizontalScrollbar* hbar = p.list->horizontalBar();
    // The horizontal bar has no end pieces: its arrows start right at the edges.
    EXPECT_EQ(kvtest::shown(*hbar, 3, 6), qRgb(200, 0, 0));                 // left arrow
    EXPECT_EQ(kvtest::shown(*hbar, hbar->width() - 3, 6), qRgb(0, 200, 0)); // right arrow
    EXPECT_EQ(kvtest::shown(*hbar, 50, 6), qRgb(30, 30, 30));               // span, past the thumb

    const QImage normal = solid(8, 8, qRgb(1, 100, 1)), hover = solid(8, 8, qRgb(2, 200, 2));
    SkinImageSet buttonSet;
    buttonSet.images[0] = &normal;
    buttonSet.images[1] = &hover;
    // The count covers five slots but only two are filled. The press image must then stay null
    // instead of borrowing another state's bitmap.
    buttonSet.count = 5;
    kvtest::Panel panel;
    auto* button = new CButtonEx(&panel);
    button->SetImages(buttonSet);
    EXPECT_EQ(button->stateImage(CButtonEx::Hover).pixel(0, 0) | 0xFF000000, qRgb(2, 200, 2));
    EXPECT_TRUE(button->stateImage(CButtonEx::Press).isNull());
}
