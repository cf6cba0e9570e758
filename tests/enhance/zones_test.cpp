// The zone editor on the pictures of a stretch: zones added, chosen, placed anew and ended at the
// shown picture, each shown at its key in force there, the stepping kept inside the stretch.
#include "enhance/zonesdlg.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using kv::enhance::ZoneKeysDlg;

void drag(QWidget* picture, QPoint from, QPoint to) {
    QTest::mousePress(picture, Qt::LeftButton, {}, from);
    QTest::mouseMove(picture, to);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, to);
}

void click(QWidget* picture, QPoint at) {
    QTest::mousePress(picture, Qt::LeftButton, {}, at);
    QTest::mouseRelease(picture, Qt::LeftButton, {}, at);
}

// The frames of the zone's keys, a removal marked negative.
std::vector<int> keys(const kv::enhance::Zone& zone) {
    std::vector<int> out;
    for (const kv::enhance::ZoneKey& k : zone.keys)
        out.push_back(k.removed ? -k.frame : k.frame);
    return out;
}

} // namespace

TEST(ZoneKeysDlg, ZonesArePlacedAnewAndEndedAtTheShownPicture) {
    std::vector<int> asked;
    kv::enhance::ZoneFrames frames{10, 40, 10, [&](int frame) {
                                       asked.push_back(frame);
                                       QImage p(320, 180, QImage::Format_RGB32);
                                       p.fill(QColor(frame, 0, 0));
                                       return p;
                                   }};
    kv::enhance::ZoneStepTexts steps;
    steps.position = QStringLiteral("%1 %2");
    ZoneKeysDlg dlg(frames, 15, {}, {}, steps, nullptr);
    kv::enhance::ZonePicture* picture = dlg.picture();
    ASSERT_EQ(picture->size(), QSize(320, 180)); // a small picture is shown at its own size
    EXPECT_EQ(asked, std::vector<int>{15});

    drag(picture, {20, 20}, {80, 60});
    ASSERT_EQ(dlg.zones().size(), 1u);
    EXPECT_EQ(keys(dlg.zones()[0]), std::vector<int>{15});
    dlg.showFrame(25);
    EXPECT_EQ(picture->zones.size(), 1u) << "a zone shows on at later pictures";
    click(picture, {50, 40});
    EXPECT_EQ(dlg.chosen(), 0);
    drag(picture, {100, 20}, {160, 60});
    ASSERT_EQ(dlg.zones().size(), 1u) << "a chosen zone is placed anew, not added";
    EXPECT_EQ(keys(dlg.zones()[0]), (std::vector<int>{15, 25}));
    EXPECT_EQ(dlg.chosen(), -1);
    EXPECT_EQ(picture->zones[0].box.x, 100);

    dlg.showFrame(20);
    ASSERT_EQ(picture->zones.size(), 1u);
    EXPECT_EQ(picture->zones[0].box.x, 20) << "between keys the earlier key is in force";
    click(picture, {50, 40});
    dlg.endChosen();
    EXPECT_EQ(keys(dlg.zones()[0]), (std::vector<int>{15, -20, 25}));
    EXPECT_TRUE(picture->zones.empty());
    click(picture, {300, 170});
    EXPECT_EQ(dlg.chosen(), -1) << "a click on no zone chooses none";
    drag(picture, {200, 100}, {260, 150});
    EXPECT_EQ(dlg.zones().size(), 2u);

    dlg.showFrame(100);
    EXPECT_EQ(dlg.frame(), 40);
    dlg.showFrame(-5);
    EXPECT_EQ(dlg.frame(), 10);
    EXPECT_EQ(asked, (std::vector<int>{15, 25, 20, 40, 10}));
}
