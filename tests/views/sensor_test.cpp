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

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using kv::views::SensorDlg;
namespace msg = kv::platform::msg;

// X, Y and Z as the skin's letters show them.
std::vector<kv::skin::ColorRef> axisColours() {
    std::vector<kv::skin::ColorRef> c;
    for (std::uint32_t rgb : kv::skin::kSensorAxisRgb)
        c.push_back(kv::skin::toColorRef(QColor::fromRgb(rgb)));
    return c;
}

// Relative luminance of an sRGB colour, for the contrast of text on its background.
double luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}
// Within 50 levels in each channel: antialiased text of the colour at nearly full cover.
bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 50 && std::abs(qGreen(a) - qGreen(b)) <= 50 &&
           std::abs(qBlue(a) - qBlue(b)) <= 50;
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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
    EXPECT_EQ(panel->graph()->maxPeek(), SensorDlg::kMaximum);
    EXPECT_EQ(panel->graph()->minPeek(), 0);
    // X, Y and Z keep the skin's colours at start and after every reset (a reset once swapped
    // X and Z).
    EXPECT_EQ(colours(), axisColours());
    panel->pushSample(1, 2, 3);
    panel->redrawAt(40);
    panel->showCurrent(1, 2, 3);
    panel->reset();
    EXPECT_EQ(colours(), axisColours());
    for (const auto& line : panel->graph()->Lines())
        EXPECT_TRUE(line->values.empty());
    EXPECT_EQ(panel->graph()->CursorPos(), 0);
    EXPECT_EQ(panel->graph()->cursorValues(), (std::array<float, 3>{0, 0, 0}));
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

// The graph reaches over the three value boxes of the skin, so the values show there: each in
// its axis's colour, the colour of the skin's letter beside the box, readable on the dark box
// (pure blue on it is not) and clear of the box's edge, also the widest a value can be.
TEST_F(SensorTest, ValuesShowInTheSkinBoxesInTheirLettersColours) {
    panel->reset();
    for (int i = 0; i < 100; ++i)
        panel->pushSample(4000000, 4000000, 4000000);
    panel->redrawAt(50);
    panel->show();
    const QImage skin = kv::skin::imageOf(res->GetImages(kv::skin::ids::kSensorPanel)[0])
                            .convertToFormat(QImage::Format_RGB32);
    const kv::skin::SkinRect p = res->GetRect(kv::skin::ids::kSensorPanel);
    const kv::skin::SkinId boxes[3] = {kv::skin::ids::kSensorValueX, kv::skin::ids::kSensorValueY,
                                       kv::skin::ids::kSensorValueZ};
    const std::array<double, 3> shown[] = {{-2.77, -0.25, 1.5}, {-2000, 2000, -12.5}};
    for (const auto& [x, y, z] : shown) {
        panel->showCurrent(x, y, z);
        const QImage image = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (!qEnvironmentVariableIsEmpty("KV_SCREENSHOT_DIR"))
            image.save(qEnvironmentVariable("KV_SCREENSHOT_DIR") +
                       QStringLiteral("/sensor-values%1.png").arg(x));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("axis " + std::to_string(i) + " showing " + std::to_string(x));
            const QRgb colour = 0xFF000000u | kv::skin::kSensorAxisRgb[i];
            const QRect box = res->GetRect(boxes[i], p.left, p.top).toQRect();
            int inColour = 0, nearEdge = 0;
            for (int py = box.top(); py <= box.bottom(); ++py)
                for (int px = box.left(); px <= box.right(); ++px) {
                    inColour += near(image.pixel(px, py), colour);
                    const bool text = image.pixel(px, py) != skin.pixel(px, py);
                    nearEdge += text && !box.adjusted(2, 2, -2, -2).contains(px, py);
                }
            EXPECT_GT(inColour, 5) << "the value in its axis's colour";
            EXPECT_EQ(nearEdge, 0) << "the value keeps 2 pixels from the box's edge";
            EXPECT_GE(contrast(colour, skin.pixel(box.center())), 4.5) << "readable on the box";
            // The skin's letter left of the box is drawn in the same colour.
            int letter = 0;
            const QRect beside(box.left() - 20, box.top(), 18, box.height());
            for (int py = beside.top(); py <= beside.bottom(); ++py)
                for (int px = beside.left(); px <= beside.right(); ++px)
                    letter += skin.pixel(px, py) == colour;
            EXPECT_GT(letter, 5) << "the letter in the same colour";
            EXPECT_EQ(panel->graph()->Lines()[size_t(i)]->colour,
                      kv::skin::toColorRef(QColor::fromRgb(colour)))
                << "the curve in the same colour";
        }
        // The cursor at the plot's middle.
        const QRect plot = res->GetRect(kv::skin::ids::kSensorPlot, p.left, p.top).toQRect();
        EXPECT_EQ(image.pixel(plot.left() + plot.width() / 2, plot.top() + 5), 0xFF7D7D7D);
    }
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
