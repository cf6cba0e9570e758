// The window base and the skinned button: states, recolouring, shape, clicks, repeat, drops.
#include "skin/controls/buttonex.h"

#include "fixtures.h"
#include "platform/hls.h"
#include "platform/timers.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>

using namespace kv::skin;
using kv::platform::msg::Command;
using kvtest::mouse;
using kvtest::Panel;
using kvtest::solid;

namespace {

// Every state gets its own colour, so reading one pixel tells which bitmap was drawn.
const QRgb kNormal = qRgb(200, 0, 0), kHover = qRgb(0, 200, 0), kPress = qRgb(0, 0, 200),
           kDisable = qRgb(90, 90, 90);

// The button is created with the panel as its parent and is destroyed with it, so a test never
// deletes it. The panel must be shown before its pixels are read.
struct ButtonOnPanel {
    Panel panel;
    CButtonEx* button;
    explicit ButtonOnPanel(unsigned style = 0, bool withHover = true) {
        button = new CButtonEx(&panel, style, 20001);
        button->move(10, 10);
        // Column 5 of every state bitmap is magenta: the panel must show there.
        button->SetImages(solid(20, 10, kNormal, 5),
                          withHover ? solid(20, 10, kHover, 5) : QImage(), solid(20, 10, kPress, 5),
                          solid(20, 10, kDisable, 5), QImage());
        panel.show();
    }
    // Takes button coordinates and adds the button's offset of 10, so at(5, 1) reads panel pixel
    // (15, 11). The whole panel is grabbed, which gives the button composed over its parent.
    QRgb at(int x, int y) { return kvtest::shown(panel, 10 + x, 10 + y); }
};

} // namespace

TEST(ButtonEx, DrawsTheBitmapOfEachStateOverTheParentsPicture) {
    ButtonOnPanel t;
    EXPECT_EQ(t.button->size(), QSize(20, 10)); // sized to the normal bitmap
    EXPECT_EQ(t.at(1, 1), kNormal);
    // colourAt(15, 11) is (15, 90, 151). A background copied without the button's offset would
    // give colourAt(5, 1), which is (5, 90, 141), and fail here.
    EXPECT_EQ(t.at(5, 1),
              Panel::colourAt(15, 11)); // magenta is never drawn: the panel's picture shows
    mouse(t.button, QEvent::MouseMove, {2, 2}, Qt::NoButton);
    EXPECT_EQ(t.button->currentState(), CButtonEx::Hover);
    EXPECT_EQ(t.at(1, 1), kHover);
    mouse(t.button, QEvent::MouseButtonPress, {2, 2});
    EXPECT_EQ(t.at(1, 1), kPress);
    mouse(t.button, QEvent::MouseButtonRelease, {2, 2});
    // The mouse helper sends mouse events only, so the Leave that ends the hover state has to be
    // sent by hand.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(t.button, &leave);
    EXPECT_EQ(t.at(1, 1), kNormal);
    t.button->setEnabled(false);
    EXPECT_EQ(t.at(1, 1), kDisable);
}

TEST(ButtonEx, MissingHoverBitmapShowsTheBackground) {
    ButtonOnPanel t(0, /*withHover=*/false);
    mouse(t.button, QEvent::MouseMove, {2, 2}, Qt::NoButton);
    // Neither this column nor column 7 below is the magenta one, so a fallback to the normal
    // bitmap would show up as red.
    EXPECT_EQ(t.at(1, 1), Panel::colourAt(11, 11));
    EXPECT_EQ(t.at(7, 3), Panel::colourAt(17, 13));
}

TEST(ButtonEx, LuminanceStepsAndTheStoresBitmapsStayUntouched) {
    Panel panel;
    auto* button = new CButtonEx(&panel, buttonstyle::Luminance);
    // Column 0 is magenta here, which lets the loop check a transparent pixel at (0, 1) next to a
    // recoloured one at (1, 1).
    const QImage grey = solid(4, 4, qRgb(250, 250, 250), 0); // luminance 235
    const QImage press = solid(4, 4, qRgb(120, 120, 120));
    button->SetImages(grey, grey, press, QImage(), QImage());
    for (int round = 0; round < 3; ++round) {
        // Applying again must not make the hover bitmap lighter each time.
        EXPECT_EQ(button->stateImage(CButtonEx::Hover).pixel(1, 1) | 0xFF000000,
                  qRgb(253, 253, 253));
        // Recolouring must leave the transparent column transparent; a lightened magenta would
        // become visible.
        EXPECT_EQ(qAlpha(button->stateImage(CButtonEx::Hover).pixel(0, 1)), 0);
        const QRgb p = button->stateImage(CButtonEx::Press).pixel(1, 1);
        // Grey 120 has luminance (240 * 240 + 255) / 510 = 113, and pressing takes off 20. The
        // tolerance of 1 covers the integer rounding on the way through RGB and back.
        EXPECT_NEAR(kv::platform::rgbToHls(qRed(p), qGreen(p), qBlue(p)).l, 113 - 20, 1);
        EXPECT_EQ(button->stateImage(CButtonEx::Normal).pixel(1, 1) | 0xFF000000,
                  qRgb(250, 250, 250));
        // Rebuilds the state images, so rounds two and three check the result of a repeated
        // application.
        button->Refresh();
    }
    // The same image was handed in for both normal and hover, and the caller's pixels must survive
    // the recolouring.
    EXPECT_EQ(grey.pixel(1, 1), qRgb(250, 250, 250));
}

TEST(ButtonEx, TintTakesTheBaseHue) {
    Panel panel;
    auto* button = new CButtonEx(&panel, buttonstyle::Tint);
    button->SetImages(solid(2, 2, qRgb(200, 60, 60)), QImage(), QImage(), QImage(), QImage());
    const QRgb p = button->stateImage(CButtonEx::Normal).pixel(0, 0);
    // The source red has hue 0, so the match shows that the hue was replaced. Only the hue is
    // compared, within 1 for integer loss.
    EXPECT_NEAR(kv::platform::rgbToHls(qRed(p), qGreen(p), qBlue(p)).h, baseHue(), 1);
}

TEST(ButtonEx, MaskCutsTheWindowShape) {
    Panel panel;
    auto* button = new CButtonEx(&panel, buttonstyle::MaskShape);
    button->SetImages(solid(10, 6, kNormal), QImage(), QImage(), QImage(),
                      solid(10, 6, qRgb(0, 0, 0), 3));
    EXPECT_TRUE(button->mask().contains(QPoint(1, 1)));
    // Column 3 is the magenta column of the mask bitmap, so it is cut out of the window. The
    // points around it, up to the last pixel (9, 5), must remain.
    EXPECT_FALSE(button->mask().contains(QPoint(3, 1)));
    EXPECT_TRUE(button->mask().contains(QPoint(9, 5)));
}

TEST(ButtonEx, ClickPostsTheCommandToggleInvertsAndReleaseOutsideDoesNothing) {
    ButtonOnPanel t(buttonstyle::Toggle);
    kvtest::click(t.button, {3, 3});
    EXPECT_TRUE(t.panel.got.empty()); // posted, not sent
    QCoreApplication::processEvents();
    ASSERT_EQ(t.panel.count(Command), 1);
    EXPECT_EQ(t.panel.got[0].wParam, kv::platform::WParam(20001)); // id low, code 0 high
    EXPECT_EQ(t.panel.got[0].lParam, 0); // a posted command carries no pointer
    EXPECT_TRUE(t.button->Checked());
    EXPECT_EQ(t.at(1, 1), kPress); // a checked toggle is drawn pressed
    kvtest::click(t.button, {3, 3});
    // The check state flips at the release itself. The second command is still queued and arrives
    // with the processEvents() below, which makes the count 2.
    EXPECT_FALSE(t.button->Checked());

    mouse(t.button, QEvent::MouseButtonPress, {3, 3});
    // x = 40 lies beyond the 20 pixel wide button, so this release cancels the press: no toggle
    // and no third command.
    mouse(t.button, QEvent::MouseButtonRelease, {40, 3});
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.button->Checked());
    EXPECT_EQ(t.panel.count(Command), 2);
}

TEST(ButtonEx, HeldAutoRepeatSendsAt600ThenEvery500) {
    // The clock is declared first, so it is in place before the press starts the repeat and
    // outlives the button.
    kv::platform::ManualClock clock;
    ButtonOnPanel t(buttonstyle::AutoRepeat);
    mouse(t.button, QEvent::MouseButtonPress, {3, 3});
    clock.advance(599);
    EXPECT_EQ(t.panel.count(Command), 0);
    clock.advance(1); // 0.6 s
    // Nothing has pumped the event queue yet, so the repeated commands are sent directly, unlike
    // the command of a release, which is posted.
    EXPECT_EQ(t.panel.count(Command), 1);
    clock.advance(1100); // 1.1 s and 1.6 s; 1.7 s now
    EXPECT_EQ(t.panel.count(Command), 3);
    mouse(t.button, QEvent::MouseButtonRelease, {3, 3});
    clock.advance(5000); // the repeat stopped
    EXPECT_EQ(t.panel.count(Command), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.panel.count(Command), 4); // the release over the button posts one more

    // Released outside: the steps already sent stay, nothing more.
    mouse(t.button, QEvent::MouseButtonPress, {3, 3});
    // The new press starts the delay again from zero: one step at 600 ms, none at 700. Added to
    // the 4 before, that makes 5.
    clock.advance(700);
    mouse(t.button, QEvent::MouseButtonRelease, {-5, 3});
    QCoreApplication::processEvents();
    EXPECT_EQ(t.panel.count(Command), 5);
}

// A command that disables the held button must not leave it repeating for ever (the release
// never reaches a disabled button).
TEST(ButtonEx, RepeatStopsWhenTheCommandDisablesTheButton) {
    kv::platform::ManualClock clock;
    // Disables the button from inside its own repeat step, because that command is sent and
    // handled before the step returns. Passing the message on to Panel keeps the recording and the
    // answers to background requests.
    struct Disabling : Panel {
        CButtonEx* button = nullptr;
        kv::platform::LResult onMessage(unsigned m, kv::platform::WParam w,
                                        kv::platform::LParam l) override {
            if (m == Command && button) button->setEnabled(false);
            return Panel::onMessage(m, w, l);
        }
    } panel;
    panel.button = new CButtonEx(&panel, buttonstyle::AutoRepeat, 7);
    panel.button->SetImages(solid(8, 8, kNormal), QImage(), QImage(), QImage(), QImage());
    panel.show();
    mouse(panel.button, QEvent::MouseButtonPress, {3, 3});
    // An unstopped repeat would have fired at 600, 1100, 1600, 2100 and 2600 ms, giving 5 commands
    // instead of 1.
    clock.advance(3000);
    EXPECT_EQ(panel.count(Command), 1);
    EXPECT_EQ(panel.button->currentState(), CButtonEx::Disable);
}

TEST(BaseWnd, EnterAndEscapeDoNotCloseTheDialog) {
    QDialog dialog;
    auto* button = new CButtonEx(&dialog);
    dialog.show();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Qt hands a key press that a widget does not accept to its parent, and QDialog closes on
        // Escape. The button therefore has to consume these keys.
        QCoreApplication::sendEvent(button, &press);
        EXPECT_TRUE(dialog.isVisible()) << key;
    }
}

TEST(BaseWnd, SetZOrderOfOneWindowSucceeds) {
    QWidget parent;
    auto* a = new CBaseWnd(&parent);
    auto* b = new CBaseWnd(&parent);
    QWidget* one[] = {a};
    EXPECT_TRUE(CBaseWnd::SetZOrder(one, 1));
    EXPECT_EQ(parent.children().indexOf(a), 0);
    QWidget* two[] = {a, b};
    EXPECT_TRUE(CBaseWnd::SetZOrder(two, 2));
    // Qt keeps children from back to front, while the array runs from front to back, so the later
    // entry gets the lower index.
    EXPECT_LT(parent.children().indexOf(b), parent.children().indexOf(a)); // b behind a
    // This window does not share the parent of a, so the two cannot be ordered against each other
    // and the call must report failure.
    QWidget stranger;
    QWidget* mixed[] = {a, &stranger};
    EXPECT_FALSE(CBaseWnd::SetZOrder(mixed, 2));
}

// Drops are announced to the main view one by one, in drop order; unreadable paths are skipped.
TEST(BaseWnd, DroppedFolderAndFilesAreAnnouncedInOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Event"), first = dir.filePath("a.mp4"),
                  second = dir.filePath("b.mp4");
    QDir().mkpath(folder);
    for (const QString& f : {first, second}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Text messages carry a pointer that is valid only during the send, so the recorder is told to
    // copy what it points at.
    kvtest::Recorder mainView(/*textMessages=*/true);
    kv::platform::mainViewWindow = &mainView;
    Panel panel;
    // Qt delivers drop events only during a real drag, so the handler is called directly.
    struct DropTarget : CBaseWnd {
        using CBaseWnd::CBaseWnd;
        using CBaseWnd::dropEvent;
    };
    auto* target = new DropTarget(&panel);
    target->resize(50, 50);
    panel.show();

    QMimeData data;
    // The folder stands between the files and one path does not exist, so grouping by kind or
    // announcing a missing path would break the expected sequence.
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(folder),
                  QUrl::fromLocalFile(dir.filePath("gone.mp4")), QUrl::fromLocalFile(second)});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    target->dropEvent(&drop);
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and the
    // global would then point at a destroyed local.
    kv::platform::mainViewWindow = nullptr;

    ASSERT_EQ(mainView.got.size(), 3u);
    EXPECT_EQ(mainView.got[0].message, kv::platform::msg::OpenFile);
    EXPECT_EQ(mainView.got[0].text, first);
    EXPECT_EQ(mainView.got[1].message, kv::platform::msg::OpenFolder);
    EXPECT_EQ(mainView.got[1].text, folder);
    EXPECT_EQ(mainView.got[2].message, kv::platform::msg::OpenFile);
    EXPECT_EQ(mainView.got[2].text, second);

    // Names that are not UTF-8 come percent-encoded byte by byte and are announced by those
    // bytes; a '%' of the name itself stays one.
    const QByteArray odd = QFile::encodeName(dir.path()) + "/2026\xE9_%_F\xFF.mp4";
    // fopen takes the name as raw bytes, so the file is created under exactly this name without
    // passing through a QString.
    FILE* made = std::fopen(odd.constData(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    QMimeData oddData;
    // The slashes are exempt from encoding so the path keeps its structure. Byte E9 becomes %E9
    // and the name's own '%' becomes %25.
    oddData.setUrls({QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"))});
    QDropEvent oddDrop(QPointF(5, 5), Qt::CopyAction, &oddData, Qt::LeftButton, Qt::NoModifier);
    mainView.got.clear();
    kv::platform::mainViewWindow = &mainView;
    target->dropEvent(&oddDrop);
    kv::platform::mainViewWindow = nullptr;
    ASSERT_EQ(mainView.got.size(), 1u);
    EXPECT_EQ(mainView.got[0].message, kv::platform::msg::OpenFile);
    // The raw bytes are compared, not the text, since decoding to a QString need not preserve
    // bytes that are not UTF-8.
    EXPECT_EQ(mainView.got[0].path, odd);
}
