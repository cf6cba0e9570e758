// Burned-in facts: the mini-map's car where its track puts it (on a plain ground and on tiles),
// and the time and speed of a composed export's pictures equal to the recording's, read back by
// comparing with panels drawn from the same values.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>

#include <unistd.h>

#include <filesystem>

#include "catalogue/imported_track.h"
#include "clip/compose.h"
#include "clip/facts.h"
#include "sample_tiles.h"
#include "tests/tools/media_helpers.h"
#include "tools/sample-recording/sample_recording.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using kv::TrackPoint;
using kv::clip::FactsChoice;

namespace {

fs::path testDir() {
    return kv::testing::scratchFolder("kv-facts");
}

TrackPoint fix(double latitude, double longitude) {
    TrackPoint p;
    p.status = 'A';
    p.isRmc = 1;
    p.latitude = latitude;
    p.longitude = longitude;
    return p;
}

// The centre of the car's dot: the pixels of its colour inside the box, or (-1, -1).
QPointF carAt(const QImage& picture, QRect box) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (picture.pixel(x, y) == kv::clip::kCarColour) sx += x + 0.5, sy += y + 0.5, ++n;
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

// Mean difference of the colour bytes of two pictures inside a rectangle.
double meanDifference(const QImage& a, const QImage& b, QRect r) {
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* pa = a.constScanLine(y) + r.left() * 4;
        const uchar* pb = b.constScanLine(y) + r.left() * 4;
        for (int i = 0; i < r.width() * 4; ++i)
            if (i % 4 != 3) sum += std::abs(int(pa[i]) - int(pb[i]));
    }
    return sum / (r.width() * r.height() * 3.0);
}

// A front recording at 640×360 (the generator's boxes unless told otherwise) and its rear twin.
void makePair(const std::string& front, const std::string& rear, kv::samplerec::Options o) {
    o.width = 640;
    o.height = 360;
    std::string error;
    ASSERT_TRUE(kv::samplerec::generateRecording(front, o, nullptr, &error)) << error;
    o.front = false;
    ASSERT_TRUE(kv::samplerec::generateRecording(rear, o, nullptr, &error)) << error;
}

// The two side by side at 720p: the pictures at mid-height, so the facts panel lies on black.
kv::clip::ComposeRequest sideBySide(const std::string& front, const std::string& rear,
                                    const fs::path& output, double seconds) {
    kv::clip::ComposeRequest req;
    req.front = front;
    req.rear = rear;
    req.output = output.string();
    req.end = seconds;
    req.layout = kv::clip::Layout::Side;
    return req;
}

// The facts of a picture drawn alone on black, as a 720p export shows them.
QImage panelOf(const kv::clip::Facts& facts, const FactsChoice& choice, int frame) {
    QImage p(1280, 720, QImage::Format_ARGB32_Premultiplied);
    p.fill(Qt::black);
    kv::clip::drawFacts(p, facts, choice, frame, nullptr);
    return p;
}

} // namespace

TEST(Facts, TheCarSitsWhereItsTrackPutsItOnTheMiniMap) {
    // At 1280x720 the map is the 144-pixel square at (1121, 561); a route fills 80 % of it,
    // north up, its middle at the box's middle (1193, 633).
    struct Case {
        const char* name;
        std::vector<TrackPoint> track;
        int frame;
        QPointF expected;
    };
    const std::vector<TrackPoint> eastward = {fix(0, 0), fix(0, 0.005), fix(0, 0.01)};
    const std::vector<TrackPoint> northward = {fix(0, 0), fix(0.01, 0)};
    std::vector<TrackPoint> withVoid = eastward;
    withVoid[1].status = 'V';
    const Case cases[] = {
        {"start of an eastward drive", eastward, 0, {1135.4, 633}},
        {"its middle", eastward, 1, {1193, 633}},
        {"its end", eastward, 2, {1250.6, 633}},
        {"north is up", northward, 1, {1193, 575.4}},
        {"a void fix shows no car", withVoid, 1, {-1, -1}},
    };
    const fs::path dir = testDir();
    const QString tiles = QString::fromStdString((dir / "tiles.mbtiles").string());
    QString error;
    ASSERT_TRUE(kv::tools::writeMBTiles(tiles, {-0.02, -0.02, 0.02, 0.02, 13, 15}, &error))
        << error.toStdString();
    const QRect box = kv::clip::miniMapRect(1280, 720);
    ASSERT_EQ(box, QRect(1121, 561, 144, 144));
    for (const QString& source : {QString(), tiles}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (source.isEmpty() ? ", plain ground" : ", tiles"));
            kv::clip::Facts facts;
            facts.track = c.track;
            const FactsChoice choice{.map = true, .tiles = source};
            const kv::clip::MiniMap map(facts.track, box, source);
            QImage picture(1280, 720, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::black);
            kv::clip::drawFacts(picture, facts, choice, c.frame, &map);
            const QPointF car = carAt(picture, box);
            EXPECT_NEAR(car.x(), c.expected.x(), 1.0);
            EXPECT_NEAR(car.y(), c.expected.y(), 1.0);
            // The tiles are drawn under the route: away from it the ground is no longer plain.
            const QRgb corner = picture.pixel(box.left() + 10, box.top() + 10);
            EXPECT_EQ(corner == QColor(44, 46, 54).rgb(), source.isEmpty()) << std::hex << corner;
        }
    }
    fs::remove_all(dir);
}

TEST(Facts, TheExportShowsTheRecordingsTimeAndSpeedAtEachPicture) {
    av_log_set_level(AV_LOG_QUIET);
    const fs::path dir = testDir();
    const std::string front = (dir / "2026_01_15_09h_30m_00s_F_norm.mp4").string();
    const std::string rear = (dir / "2026_01_15_09h_30m_00s_R_norm.mp4").string();
    kv::samplerec::Options o;
    o.seconds = 3;
    o.start = {2026, 1, 15, 9, 30, 0};
    makePair(front, rear, o);
    const kv::clip::Facts facts = kv::clip::readFacts(front);
    ASSERT_EQ(facts.track.size(), 90u);
    ASSERT_EQ(facts.g.size(), 90u);
    ASSERT_EQ(facts.start, QDateTime(QDate(2026, 1, 15), QTime(9, 30), Qt::UTC));
    ASSERT_NEAR(facts.secondsPerFrame, 1.0 / 30, 1e-3);

    const FactsChoice choice{.time = true,
                             .speed = true,
                             .gforce = true,
                             .position = true,
                             .map = false,
                             .speedUnit = 0,
                             .tiles = {}};
    kv::clip::ComposeRequest req = sideBySide(front, rear, dir / "facts.mp4", 3);
    auto panelAt = [&](int frame) { return panelOf(facts, choice, frame); };
    const QRect panel = kv::clip::factsTextRect(1280, 720);
    // Drawn on the whole picture, and on its areas alone (the pictures composed in 4:2:0).
    for (const bool areas : {false, true}) {
        SCOPED_TRACE(areas ? "areas" : "whole picture");
        req.overlay = kv::clip::factsOverlay(facts, choice);
        req.overlayAreas = {};
        if (areas)
            req.overlayAreas = [&](int w, int h) { return kv::clip::factsAreas(w, h, choice); };
        const kv::clip::Result r = kv::clip::composeClip(req);
        ASSERT_EQ(r.status, kv::clip::Status::Ok) << r.error;
        int checked = 0;
        kv::testing::forEachScaledFrame(
            req.output, {{1280, 720}}, [&](int n, int w, int h, const uint8_t* bgra, int stride) {
                if (n != 0 && n != 45 && n != 89) return;
                ++checked;
                SCOPED_TRACE(n);
                const QImage shown(bgra, w, h, stride, QImage::Format_ARGB32);
                const double same = meanDifference(shown, panelAt(n), panel);
                // A second later the time reads otherwise, and the speed with it.
                const double other =
                    meanDifference(shown, panelAt(n < 45 ? n + 30 : n - 30), panel);
                EXPECT_LT(same, 4.0);
                EXPECT_GT(other, 2 * same + 1.0);
            });
        EXPECT_EQ(checked, 3);
    }
    fs::remove_all(dir);
}

// Across the join of two recordings of a trip the facts are the second's from its first
// picture on: its own clock (the 3 s between them left out of the video, not of the time).
TEST(Facts, ATripsFactsFollowTheRecordingInPlay) {
    av_log_set_level(AV_LOG_QUIET);
    const fs::path dir = testDir() / "trip";
    fs::create_directories(dir);
    kv::samplerec::Options o;
    o.seconds = 2;
    std::string error;
    std::vector<std::string> fronts;
    for (const int second : {0, 5}) {
        o.start = {2026, 1, 15, 9, 30, second};
        const std::string stem =
            (dir / ("2026_01_15_09h_30m_0" + std::to_string(second) + "s_")).string();
        o.front = true;
        ASSERT_TRUE(kv::samplerec::generateRecording(stem + "F_norm.mp4", o, nullptr, &error))
            << error;
        o.front = false;
        ASSERT_TRUE(kv::samplerec::generateRecording(stem + "R_norm.mp4", o, nullptr, &error))
            << error;
        fronts.push_back(stem + "F_norm.mp4");
    }
    const FactsChoice choice{.time = true, .speed = true, .tiles = {}};
    kv::clip::ComposeRequest req;
    req.output = (dir / "trip.mp4").string();
    auto rearOf = [](std::string front) { return front.replace(front.size() - 10, 1, "R"); };
    // Side by side, the pictures at mid-height: the panel lies on black.
    req.parts = kv::clip::tripParts(
        {{fronts[0], rearOf(fronts[0]), 0, 2}, {fronts[1], rearOf(fronts[1]), 5, 2}}, 1, 6);
    req.overlay = kv::clip::composedFactsOverlay(req, choice);
    ASSERT_TRUE(req.overlay);
    const kv::clip::Result r = kv::clip::composeClip(req);
    ASSERT_EQ(r.status, kv::clip::Status::Ok) << r.error;
    const kv::clip::Facts first = kv::clip::readFacts(fronts[0]);
    const kv::clip::Facts second = kv::clip::readFacts(fronts[1]);
    const QRect panel = kv::clip::factsTextRect(1280, 720);
    int checked = 0;
    // Pictures 29 and 30 of the video: the first's picture 59 and the second's picture 0.
    kv::testing::forEachScaledFrame(
        req.output, {{1280, 720}}, [&](int n, int w, int h, const uint8_t* bgra, int stride) {
            if (n != 29 && n != 30) return;
            ++checked;
            SCOPED_TRACE(n);
            const QImage shown(bgra, w, h, stride, QImage::Format_ARGB32);
            const double same = meanDifference(
                shown, n == 29 ? panelOf(first, choice, 59) : panelOf(second, choice, 0), panel);
            // Had the first's clock run on, the time would read 3 s earlier.
            const double other = meanDifference(shown, panelOf(first, choice, n + 30), panel);
            EXPECT_LT(same, 4.0);
            if (n == 30) {
                EXPECT_GT(other, 2 * same + 1.0);
            }
        });
    EXPECT_EQ(checked, 2);
    fs::remove_all(dir);
}

// A recording without GPS of its own, given a track imported for it: its export burns in the
// imported position of each picture.
TEST(Facts, TheExportBurnsInTheImportedPositionOfARecordingWithoutGps) {
    av_log_set_level(AV_LOG_QUIET);
    const fs::path dir = testDir() / "imported";
    fs::create_directories(dir);
    setenv("KV_REGISTRY_FILE", (dir / "registry.ini").c_str(), 1);
    const std::string front = (dir / "2026_01_15_09h_30m_00s_F_norm.mp4").string();
    const std::string rear = (dir / "2026_01_15_09h_30m_00s_R_norm.mp4").string();
    kv::samplerec::Options o;
    o.seconds = 1;
    o.cameraBoxes = false;
    makePair(front, rear, o);
    const kv::clip::Facts bare = kv::clip::readFacts(front);
    // A phone's points a second apart, 0.001 degree north a second, over the recording's span.
    const kv::UtcSpan span = *kv::recordingSpanOf(front);
    std::vector<kv::ExportPoint> phone;
    for (int s = -2; s <= 3; ++s) {
        kv::ExportPoint p;
        p.timeMs = span.startMs + s * 1000LL;
        p.hasTime = true;
        p.latitude = 47 + 0.001 * s;
        p.longitude = 8.5;
        phone.push_back(p);
    }
    ASSERT_TRUE(kv::keepImportedTrack(front, phone, false));
    const kv::clip::Facts facts = kv::clip::readFacts(front);
    ASSERT_EQ(facts.track.size(), 30u);
    EXPECT_NEAR(facts.track[15].latitude, 47.0005, 1e-9);

    const FactsChoice choice{.time = false,
                             .speed = false,
                             .gforce = false,
                             .position = true,
                             .map = false,
                             .speedUnit = 0,
                             .tiles = {}};
    kv::clip::ComposeRequest req = sideBySide(front, rear, dir / "facts.mp4", 1);
    req.overlay = kv::clip::factsOverlay(kv::clip::readFacts(front), choice);
    const kv::clip::Result r = kv::clip::composeClip(req);
    ASSERT_EQ(r.status, kv::clip::Status::Ok) << r.error;
    const QRect panel = kv::clip::factsTextRect(1280, 720);
    int checked = 0;
    kv::testing::forEachScaledFrame(
        req.output, {{1280, 720}}, [&](int n, int w, int h, const uint8_t* bgra, int stride) {
            if (n != 0 && n != 29) return;
            ++checked;
            SCOPED_TRACE(n);
            const QImage shown(bgra, w, h, stride, QImage::Format_ARGB32);
            const double same = meanDifference(shown, panelOf(facts, choice, n), panel);
            EXPECT_LT(same, 4.0);
            // Without the import there is no position to burn in.
            EXPECT_GT(meanDifference(shown, panelOf(bare, choice, n), panel), 2 * same + 1.0);
        });
    EXPECT_EQ(checked, 2);
    fs::remove_all(dir);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
