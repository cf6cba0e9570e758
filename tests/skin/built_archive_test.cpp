// The resource archive the build makes: complete in every language and drawn consistently.
#include "skin/resstorage.h"

#include "fixtures.h"

#include <gtest/gtest.h>

#include <QImageReader>

#include <set>

namespace kv::skin {
namespace {

// KV_BIN_DIR must name the folder that holds the built archive; when it is unset the path becomes
// /ResStorage.dat.
QString builtArchive() {
    return QString::fromLocal8Bit(qgetenv("KV_BIN_DIR")) + QStringLiteral("/ResStorage.dat");
}

// Every component the viewer's panels and controls ask for.
std::vector<SkinId> namedIds() {
    // Both ends of a range belong to it, so range(0x100000C8, 0x100000CD) adds six ids.
    std::vector<SkinId> v;
    auto range = [&](SkinId a, SkinId b) {
        for (SkinId i = a; i <= b; ++i)
            v.push_back(i);
    };
    range(0x10000001, 0x1000001C); // main view, its layout and the panel places in it
    v.push_back(0x1000001E);
    // This range takes in 0x1000002E and 0x1000002F, which are removed again before the list is
    // returned.
    range(0x1000001F, 0x10000032);
    range(0x10000040, 0x1000004B);
    v.insert(v.end(), {0x1000005D, 0x1000005E, 0x100000FF});
    range(0x10000065, 0x1000007E);
    range(0x1000007F, 0x10000087);
    v.insert(v.end(), {0x100000C0, 0x100000C3, 0x100000C4, 0x100000C5, 0x100000CF, 0x100000D1,
                       0x100000D2, 0x100000D3});
    range(0x100000C8, 0x100000CD);
    // The settings controls bring their components from the shared table. Controls 22033 to 22035
    // and 22066 are passed over, so the tests below do not demand a place for theirs.
    for (const auto& c : kOptControlComponents)
        if ((c.controlId < 22033 || c.controlId > 22035) && c.controlId != 22066)
            v.push_back(c.component);
    // Ids that no control of the panels uses stay free.
    std::erase_if(v, [](SkinId id) { return id == 0x1000002E || id == 0x1000002F; });
    return v;
}

// The parameter is the language index that is written to the registry, 0 to 5 by the instantiation
// further down.
class BuiltArchive : public testing::TestWithParam<int> {};

TEST_P(BuiltArchive, LoadsWithEveryComponent) {
    // The language has to be stored before the ResStorage is made, because the store already knows
    // its language index before Load.
    test::PrivateRegistry registry;
    registry.setLanguage(std::to_string(GetParam()));
    ResStorage store(builtArchive());
    ASSERT_TRUE(store.Load()) << store.ErrorText().toStdString();
    EXPECT_EQ(store.languageIndex(), GetParam());
    EXPECT_FALSE(store.skinFolder().isEmpty());

    // An id the archive does not describe gives a null rectangle, so this loop also finds missing
    // components.
    for (SkinId id : namedIds()) {
        const SkinRect r = store.GetRect(id);
        EXPECT_GT(r.width(), 0) << std::hex << id;
        EXPECT_GT(r.height(), 0) << std::hex << id;
    }
    const SkinRect main = store.GetRect(ids::kMainWindow);
    // These are lower limits, so the main window may grow without a change here.
    EXPECT_GE(main.width(), 975);
    EXPECT_GE(main.height(), 490);

    // Every bitmap named is present; buttons are as large as their places, with a shared outline.
    for (SkinId id : namedIds()) {
        const SkinImageSet set = store.GetImages(id);
        for (int i = 0; i < set.count; ++i) {
            // Slots without a picture are null and are passed over here; for buttons the loop
            // below demands all five.
            if (!set[i]) continue;
            for (int y = 0; y < set[i]->height(); ++y)
                for (int x = 0; x < set[i]->width(); ++x) {
                    const QRgb p = set[i]->pixel(x, y);
                    // Antialiasing must never blend into the key: no almost-magenta pixels.
                    const bool nearMagenta = qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) > 200;
                    // Only the exact key colour turns transparent, so a blended edge such as
                    // 0xFE00FF would stay visible as a pink fringe. Such a pixel fails here, while
                    // 0xFF00FF itself passes.
                    ASSERT_TRUE(!nearMagenta || (p & 0xFFFFFF) == 0xFF00FF)
                        << std::hex << id << " image " << i;
                }
        }
        if (store.GetType(id) != SkinType::Button) continue;
        const SkinRect r = store.GetRect(id);
        // Slots 0 to 3 hold the button's states and slot 4 its mask. The null check has to stop
        // the test before the pointer is used on the next line.
        for (int i = 0; i < 5; ++i) {
            ASSERT_NE(set[i], nullptr) << std::hex << id << " image " << i;
            EXPECT_EQ(set[i]->size(), QSize(r.width(), r.height())) << std::hex << id;
        }
        // The mask sets the outline: a pixel is magenta in the mask exactly when it is magenta in
        // each of the four states. Otherwise the button's shape would change from one state to
        // another.
        const QImage& mask = *set[4];
        for (int s = 0; s < 4; ++s)
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x)
                    ASSERT_EQ((mask.pixel(x, y) & 0xFFFFFF) == 0xFF00FF,
                              (set[s]->pixel(x, y) & 0xFFFFFF) == 0xFF00FF)
                        << std::hex << id << " state " << s << " at " << std::dec << x << "," << y;
    }

    // A list has 13 slots, and the playlist must fill them all, unlike lists in general, where a
    // slot may stay null.
    EXPECT_EQ(store.GetImages(ids::kPlaylistList).count, 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_NE(store.GetImages(ids::kPlaylistList)[i], nullptr) << i;
    EXPECT_NE(store.GetComboNormalColour(1), 0u);
    // With equal colours a highlighted entry could not be told from the others.
    EXPECT_NE(store.GetComboHighlightColour(1), store.GetComboNormalColour(1));
    EXPECT_TRUE(store.FindModel(0x4B56, 0x5204));

    const QByteArray defaults = store.GetDefaultSettings();
    // Counts line ends, so adding or removing a line in the default settings means changing this
    // number.
    EXPECT_EQ(defaults.count("\r\n"), 26);
    for (const char* key : {"Driving Mode Accelerator=", "Time zone=12", "LDWS="})
        EXPECT_TRUE(defaults.contains(key)) << key;
}

// Children stand inside the component their control is placed in, so the layout holds together.
TEST(BuiltArchiveLayout, ChildrenInsideTheirParents) {
    // No language is set here, but the private store still matters: it keeps a language chosen on
    // the developer's machine from deciding which skin is checked.
    test::PrivateRegistry registry;
    ResStorage store(builtArchive());
    ASSERT_TRUE(store.Load()) << store.ErrorText().toStdString();
    using namespace ids;
    // Parent and child rectangles are compared as they come, without an offset, so both must be
    // measured from the same origin. A component may stand in two families, as kSensorPlot does in
    // the sensor panel and in its graph.
    const struct {
        SkinId parent;
        std::vector<SkinId> children;
    } families[] = {
        {kMainWindow,
         {kTitleStrip, kLeftEdge, kSeparator, kRightEdge, kBottomBar, kFrontVideo, kRearVideo}},
        {kTitleStrip, {kCloseButton, kMinimiseButton, kSettingsButton, kPasswordButton}},
        {kBottomBar,
         {kPreviousButton, kPlayButton, kPauseButton, kStopButton, kStepButton, kNextButton,
          kCaptureButton, kDefogButton, kMapButton, kSensorButton, kPlaylistButton, kSliderPanel,
          kPositionSlider, kSpeedValue, kUnitKmh, kUnitMph, kSpeedRate}},
        {kSliderPanel, {kVolumeSlider, kSpeedSlider}},
        {kControlPanel,
         {kControlPrevious, kControlPlay, kControlPause, kControlStop, kControlStep, kControlNext,
          kControlCapture, kControlDefog, kControlPosition, kControlVolume, kControlSpeed,
          kControlSpeedRate, kControlSpeedValue, kControlUnitKmh, kControlUnitMph}},
        {kPlaylistPanel,
         {kPlaylistList, kPlaylistTop, kPlaylistBottom, kPlaylistOpen, kPlaylistDelete,
          kPlaylistClose}},
        {kSensorPanel,
         {kSensorGraph, kSensorPlot, kSensorValueX, kSensorValueY, kSensorValueZ, kSensorClose}},
        {kSensorGraph, {kSensorPlot}},
        {kMapPanel, {kMapTop, kMapLeft, kMapRight, kMapBottom, kMapClose, kMapPage}},
        {kDefogPanel, {kDefogPicture1,  kDefogPicture2,       kDefogSave,           kDefogPrint,
                       kDefogClose,     kDefogZoomIn1,        kDefogZoomOut1,       kDefogFit1,
                       kDefogZoomIn2,   kDefogZoomOut2,       kDefogFit2,           kDefogStrength1,
                       kDefogStrength2, kDefogStrengthValue1, kDefogStrengthValue2, 0x10000065,
                       0x10000066,      0x10000067,           0x10000068,           0x10000069}},
    };
    for (const auto& f : families) {
        // QRect::contains accepts touching edges but refuses a null rectangle, so a child missing
        // from the archive fails as well.
        const QRect parent = store.GetRect(f.parent).toQRect();
        for (SkinId child : f.children)
            EXPECT_TRUE(parent.contains(store.GetRect(child).toQRect()))
                << std::hex << child << " in " << f.parent;
    }
    QRect settings = store.GetRect(kOptBackground).toQRect();
    for (const auto& c : kOptControlComponents) {
        const QRect r = store.GetRect(c.component).toQRect();
        // A settings component without a place has an empty rectangle; it is skipped, as there is
        // nothing to contain.
        if (!r.isEmpty()) {
            EXPECT_TRUE(settings.contains(r)) << std::hex << c.component;
        }
    }
    // Panels hang under the main window, as wide as it at most.
    const QRect main = store.GetRect(kMainWindow).toQRect();
    // Only the widths are compared; the panels' positions are not checked against the main window.
    for (SkinId panel : {kPlaylistPanel, kSensorPanel, kMapPanel})
        EXPECT_LE(store.GetRect(panel).width(), main.width()) << std::hex << panel;
    // The playlist's fixed columns (0 + 100 + 140 + 90 + 90) fill its list beside the vertical
    // bar; a list far wider than they are leaves half the panel empty.
    const int vbar =
        store.GetImages(kPlaylistList)[12] ? store.GetImages(kPlaylistList)[12]->width() : 0;
    // Slot 12 is the thumb of the vertical bar, whose width is taken off the list's. The columns
    // need 420 pixels and up to 10 may be left over: a list of 437 with a bar of 12 leaves 425 and
    // passes.
    const int rows = store.GetRect(kPlaylistList).width() - vbar;
    EXPECT_GE(rows, 420);
    EXPECT_LE(rows, 430);
    // Play and pause share one place; so do the two speed units.
    EXPECT_EQ(store.GetRect(kPlayButton), store.GetRect(kPauseButton));
    EXPECT_EQ(store.GetRect(kUnitKmh), store.GetRect(kUnitMph));
}

// Words differ per language, so the tabs of two languages are not the same picture.
TEST(BuiltArchiveWords, TabsArePerLanguage) {
    QImage tabs[2];
    for (int lang : {0, 1}) {
        // A new private registry for each pass, declared before the store so that it outlives it.
        test::PrivateRegistry registry;
        registry.setLanguage(std::to_string(lang));
        ResStorage store(builtArchive());
        ASSERT_TRUE(store.Load()) << store.ErrorText().toStdString();
        // The image belongs to the store, which is gone at the end of the pass, so a deep copy is
        // kept for the comparison after the loop.
        tabs[lang] = store.GetImages(ids::kOptTabFirst)[0]->copy();
    }
    EXPECT_NE(tabs[0], tabs[1]);
}

// The end of testing::Range is not included, so this runs languages 0 to 5.
INSTANTIATE_TEST_SUITE_P(Languages, BuiltArchive, testing::Range(0, 6));

} // namespace
} // namespace kv::skin

namespace kv::skin {
namespace {

// The program's own pictures are Qt resources and decode as the formats they claim; the wait
// animation has all frames.
TEST(ProgramImages, DecodeWithTheirSizes) {
    const QString dir = QStringLiteral(":/program");
    const struct {
        const char* file;
        QSize size;
    } pictures[] = {{"bitmap311-loading.png", {420, 180}},
                    {"bitmap314-notifier.png", {220, 110}},
                    {"png316-map-notice.png", {640, 400}},
                    {"cursor317-drag.png", {32, 32}}};
    // A picture that is missing or does not decode gives a null QImage of size 0 x 0, so the size
    // check covers that too.
    for (const auto& p : pictures)
        EXPECT_EQ(QImage(dir + "/" + p.file).size(), p.size) << p.file;

    QImageReader gif(dir + "/gif327-repair-wait.gif");
    ASSERT_TRUE(gif.canRead()) << gif.errorString().toStdString();
    EXPECT_EQ(gif.format(), "gif");
    EXPECT_EQ(gif.loopCount(), -1) << "loops forever";
    int frames = 0;
    QImage first, later;
    // Reads until the decoder has no more, so the frame count comes from the data itself and not
    // from a header.
    while (gif.canRead()) {
        QImage frame = gif.read();
        ASSERT_FALSE(frame.isNull()) << frames;
        EXPECT_EQ(frame.size(), QSize(64, 64));
        // The delay is in milliseconds: 12 frames of 80 make one turn of 960.
        EXPECT_EQ(gif.nextImageDelay(), 80);
        (frames == 0 ? first : later) = frame;
        ++frames;
    }
    EXPECT_EQ(frames, 12);
    // By now later holds the last frame, since each pass after the first replaces it.
    EXPECT_NE(first, later) << "the ring turns";
}

} // namespace
} // namespace kv::skin
