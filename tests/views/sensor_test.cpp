// The sensor panel on the real skin: its lines at start and after reset, samples into the
// graph, the values printed in their boxes, close, keys.
#include "recorder.h"
#include "skin/controls/buttonex.h"
#include "skin/skinids.h"
#include "skin_fixture.h"
#include "views/pushgraph.h"
#include "views/sensordlg.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using kv::views::SensorDlg;
namespace msg = kv::platform::msg;

// ColorRef order, with red in the low byte: 0xFF0000 is blue and 0x0000FF is red.
constexpr kv::skin::ColorRef kBlue = 0xFF0000, kRed = 0x0000FF, kGreen = 0x00FF00;

class SensorTest : public ::testing::Test {
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body, so the tests can use res and
    // panel without checking them.
    void SetUp() override {
        res = kvtest::builtSkin();
        ASSERT_NE(res, nullptr);
        master.resize(1000, 540);
        master.show();
        panel = std::make_unique<SensorDlg>(&master);
        panel->init(res, 1033);
    }
    // Gives the colours in the order of Lines(), which is also the order in which
    // SamplesGoToTheirLines expects the three sample components.
    std::vector<kv::skin::ColorRef> colours() const {
        std::vector<kv::skin::ColorRef> c;
        for (const auto& line : panel->graph()->Lines())
            c.push_back(line->colour);
        return c;
    }
    const kv::skin::ResStorage* res = nullptr;
    QWidget master;
    // Declared after master, so it is destroyed first, while the widget it was built on still
    // exists.
    std::unique_ptr<SensorDlg> panel;
};

TEST_F(SensorTest, StartAndResetLines) {
    const kv::skin::SkinRect size = res->GetRect(kv::skin::ids::kSensorPanel);
    EXPECT_EQ(panel->size(), QSize(size.width(), size.height()));
    EXPECT_EQ(panel->graph()->MaxPeek(), SensorDlg::kMaximum);
    EXPECT_EQ(panel->graph()->MinPeek(), 0);
    // At start blue, red, green; after a reset green, red, blue.
    EXPECT_EQ(colours(), (std::vector<kv::skin::ColorRef>{kBlue, kRed, kGreen}));
    // Samples, cursor and current values are all set to something other than zero first; otherwise
    // the checks after reset() would pass without it clearing them.
    panel->pushSample(1, 2, 3);
    panel->redrawAt(40);
    panel->showCurrent(1, 2, 3);
    panel->reset();
    EXPECT_EQ(colours(), (std::vector<kv::skin::ColorRef>{kGreen, kRed, kBlue}));
    for (const auto& line : panel->graph()->Lines())
        EXPECT_TRUE(line->values.empty());
    EXPECT_EQ(panel->graph()->CursorPos(), 0);
    EXPECT_EQ(panel->graph()->CursorValues(), (std::array<float, 3>{0, 0, 0}));
}

TEST_F(SensorTest, SamplesGoToTheirLines) {
    // The reset brings the lines into the order green, red, blue, so the first component of a
    // sample is found in lines[0].
    panel->reset();
    // 4000000 stands for zero, so the first two are 0.5 above and 1.5 below it. The third exceeds
    // the maximum of 8000000 and must be stored as that.
    panel->pushSample(4000000 + 500000, 4000000 - 1500000, 9000000);
    const auto& lines = panel->graph()->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->values, std::vector<int>{4500000});
    EXPECT_EQ(lines[1]->values, std::vector<int>{2500000});
    EXPECT_EQ(lines[2]->values, std::vector<int>{8000000}) << "clamped to the top";
}

// The graph reaches over the three value boxes of the skin, so the values show there.
TEST_F(SensorTest, ValuesShowInTheSkinBoxes) {
    panel->reset();
    for (int i = 0; i < 100; ++i)
        panel->pushSample(4000000, 4000000, 4000000);
    panel->redrawAt(50);
    panel->showCurrent(0.25, -1.0, 1.5);
    panel->show();
    const QImage image = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const kv::skin::SkinRect p = res->GetRect(kv::skin::ids::kSensorPanel);
    const int channels[3] = {1, 0, 2}; // green, red, blue
    const kv::skin::SkinId boxes[3] = {kv::skin::ids::kSensorValueX, kv::skin::ids::kSensorValueY,
                                       kv::skin::ids::kSensorValueZ};
    for (int i = 0; i < 3; ++i) {
        // Passing the panel's left and top makes the box relative to the panel, which matches the
        // grabbed image, whose origin is the panel's own corner.
        const QRect box = res->GetRect(boxes[i], p.left, p.top).toQRect();
        EXPECT_GT(kvtest::countTinted(image, box, channels[i]), 5)
            << "value " << i << " in its colour inside its box";
    }
    // The cursor at the plot's middle.
    const QRect plot = res->GetRect(kv::skin::ids::kSensorPlot, p.left, p.top).toQRect();
    // Read five rows below the plot's top, well away from the curve, which runs at half height
    // because 4000000 is half of the maximum.
    EXPECT_EQ(image.pixel(plot.left() + plot.width() / 2, plot.top() + 5), 0xFF7D7D7D);
}

TEST_F(SensorTest, CloseButtonAndKeys) {
    kvtest::MessageRecorder view;
    panel->show();
    ASSERT_TRUE(kvtest::waitFor([&] { return panel->isVisible(); }));
    for (int key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space}) {
        QTest::keyPress(panel.get(), Qt::Key(key));
        EXPECT_TRUE(panel->isVisible()) << "key " << key << " does not close the panel";
    }
    // Pressing Space has sent nothing so far; playback is toggled by the release, and by one
    // message only.
    EXPECT_TRUE(view.got.empty());
    QTest::keyRelease(panel.get(), Qt::Key_Space);
    ASSERT_EQ(view.got.size(), 1u);
    EXPECT_EQ(std::get<0>(view.got[0]), msg::TogglePlay);

    QTest::mouseClick(panel->closeButton(), Qt::LeftButton, {},
                      panel->closeButton()->rect().center());
    // Hiding is waited for with events being served, so the test does not depend on the panel
    // closing within the click itself.
    EXPECT_TRUE(kvtest::waitFor([&] { return !panel->isVisible(); })) << "close hides the panel";
}

} // namespace
