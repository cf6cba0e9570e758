// Application pieces that need no resource archive: track texts, speed texts, the frame's shape
// and device events, the single-instance hand-over, the message box hook.
#include "app/mainframe.h"
#include "app/msgbox.h"
#include "app/singleinstance.h"
#include "app/timetext.h"
#include "app/trackdata.h"
#include "platform/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace kv::app;
using kv::TrackPoint;

// Sets the four fields these tests rely on. Status 'A' marks a valid fix and 'V' an invalid one,
// while isRmc is 1 either way, so validity is carried by the status alone.
TrackPoint point(double lat, double lng, bool valid) {
    TrackPoint p;
    p.status = valid ? 'A' : 'V';
    p.isRmc = 1;
    p.latitude = lat;
    p.longitude = lng;
    return p;
}

// A void fix has no place on the map: a recording that starts before the receiver has a fix
// once drew its line from latitude 0, longitude 0 and put a marker there.
TEST(TrackTexts, PathLeavesOutVoidFixes) {
    const std::vector<TrackPoint> pts = {point(0, 0, false), point(37.5, 127.25, true),
                                         point(-1.0, -2.5, false), point(-1.0, -2.5, true)};
    EXPECT_EQ(trackPathText(pts).toStdString(),
              "[[37.500000, 127.250000, 1], [-1.000000, -2.500000, 3]]");
    // The pins' times reach the script as strings no text can end.
    const std::vector<QString> times = {QStringLiteral("09:30:00"),
                                        QStringLiteral("GPS 09:30:01 CET"), QString(),
                                        QStringLiteral("x\"; alert(1)\\")};
    EXPECT_EQ(trackPathText(pts, times).toStdString(),
              "[[37.500000, 127.250000, 1, \"GPS 09:30:01 CET\"], [-1.000000, -2.500000, 3, "
              "\"x\\u0022\\u003b alert\\u00281\\u0029\\u005c\"]]");
    EXPECT_EQ(trackPathText({}).toStdString(), "[]");
    EXPECT_EQ(trackPathText(std::vector<TrackPoint>(5, point(0, 0, false))).toStdString(), "[]");

    // Nothing infinite or NaN reaches the page's script: such points are left off the line.
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<TrackPoint> odd = {point(inf, 1, true), point(1, std::nan(""), true),
                                         point(1.5, 2.5, true)};
    EXPECT_EQ(trackPathText(odd).toStdString(), "[[1.500000, 2.500000, 2]]");
}

// Distances go with the unit of speed: metres and kilometres, or feet and miles, the smaller
// unit below a kilometre or a tenth of a mile.
TEST(TrackTexts, DistancesInTheUnitOfSpeed) {
    const struct {
        double metres;
        int unit;
        const char* text;
    } cases[] = {
        {0, 0, "0 m"},      {999.4, 0, "999 m"},       {1000, 0, "1.0 km"}, {12345, 0, "12.3 km"},
        {100, 1, "328 ft"}, {160, 1, "525 ft"},        {161, 1, "0.1 mi"},  {12345, 1, "7.7 mi"},
        {-5, 0, "0 m"},     {std::nan(""), 1, "0 ft"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(distanceText(c.metres, c.unit).toStdString(), c.text)
            << c.metres << " " << c.unit;
}

// Markers fall on indices 0, 200, 400 and so on. With 400 points the last index is 399, so exactly
// two markers come out. The second has latitude 10 + 200 * 0.001 = 10.2, and "desc" holds the
// point's index.
TEST(TrackTexts, MarkersEvery200PointsWithoutTrailingSeparator) {
    std::vector<TrackPoint> pts;
    for (int i = 0; i < 400; ++i)
        pts.push_back(point(10 + i * 0.001, 20, true));
    const std::string m = trackMarkersText(pts).toStdString();
    EXPECT_EQ(m, "[{\"title\": \"10.000000/20.000000\",\"lat\": \"10.000000\",\"lng\": "
                 "\"20.000000\",\"desc\": \"0\"}, "
                 "{\"title\": \"10.200000/20.000000\",\"lat\": \"10.200000\",\"lng\": "
                 "\"20.000000\",\"desc\": \"200\"}]");
}

// A marker point without a fix gets no marker (it once took the last fix before it, or 0, 0).
TEST(TrackTexts, VoidMarkerPointsGetNoMarker) {
    std::vector<TrackPoint> pts(601, point(0, 0, false));
    pts[200] = point(5.5, 6.5, true);
    pts[600] = point(7.5, 8.5, true);
    EXPECT_EQ(trackMarkersText(pts).toStdString(),
              "[{\"title\": \"5.500000/6.500000\",\"lat\": \"5.500000\",\"lng\": "
              "\"6.500000\",\"desc\": \"200\"}, "
              "{\"title\": \"7.500000/8.500000\",\"lat\": \"7.500000\",\"lng\": "
              "\"8.500000\",\"desc\": \"600\"}]");
    EXPECT_EQ(trackMarkersText(std::vector<TrackPoint>(201, point(0, 0, false))).toStdString(),
              "[]");
}

// A corrupt sample once reached the float-to-int conversion unchecked (undefined behaviour), and
// the cursor printed it raw ("nan", "inf", forty digits).
TEST(TrackTexts, AccelGraphValueClampsCorruptSamples) {
    // The pushed value is (a + 4) * 1000000 with a held to -2000..2000: -1.5 gives 2.5 * 1000000 =
    // 2500000, and the upper limit gives 2004000000, which still fits a 32-bit int. NaN counts as
    // 0. The 2000.5 row would fit an int even without the clamp, so it proves the limit is 2000
    // itself and not the integer's range.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a;
        int pushed;
        const char* shown; // the cursor's "%.2f"
    } cases[] = {{0.0f, 4000000, "0.00"},
                 {-1.5f, 2500000, "-1.50"},
                 {4.0f, 8000000, "4.00"},
                 {2000.0f, 2004000000, "2000.00"},
                 {2000.5f, 2004000000, "2000.00"},
                 {-1e30f, -1996000000, "-2000.00"},
                 {inf, 2004000000, "2000.00"},
                 {-inf, -1996000000, "-2000.00"},
                 {std::numeric_limits<float>::quiet_NaN(), 4000000, "0.00"}};
    for (const Case& c : cases) {
        EXPECT_EQ(accelGraphValue(c.a), c.pushed) << c.a;
        // The shown value obeys the same limits as the pushed one, so the cursor's text and the
        // graph agree for corrupt samples too.
        EXPECT_EQ(QString::asprintf("%.2f", double(accelShownValue(c.a))), QLatin1String(c.shown))
            << c.a;
    }
}

// Unit 0 is km/h and unit 1 is mph. Fractions are cut off, not rounded: 10 knots are 18.52 km/h
// and show as 18, or 11.5 mph and show as 11. Negative speeds give dashes, and the leading spaces
// belong to the text in both forms.
TEST(SpeedTexts, KnotsToKmhAndMph) {
    struct Case {
        double knots;
        int unit;
        const char* shown;
    } cases[] = {
        {10, 0, "    18"},
        {10, 1, "    11"},
        {0, 0, "    0"},
        {-1, 0, "    ---"},
        {-1, 1, "    ---"},
        {100, 0, "    185"},
        // Speeds from a damaged file: no number for what is not finite, a huge one saturates.
        {std::numeric_limits<double>::infinity(), 0, "    ---"},
        {std::nan(""), 0, "    ---"},
        {1e300, 0, "    2147483647"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(speedText(c.knots, c.unit).toStdString(), c.shown) << c.knots << " " << c.unit;
}

TEST(TimeTexts, PlayingTimeAndSentenceClock) {
    const std::pair<double, const char*> clocks[] = {
        {0, "0:00"}, {59.9, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {-3, "0:00"}, {NAN, "0:00"}};
    for (const auto& [seconds, shown] : clocks)
        EXPECT_EQ(clockText(seconds, false).toStdString(), shown) << seconds;
    EXPECT_EQ(playingTimeText(5, 600).toStdString(), "0:05 / 10:00");
    EXPECT_EQ(playingTimeText(3725, 7200).toStdString(), "1:02:05 / 2:00:00"); // past an hour
    EXPECT_EQ(playingTimeText(5, 3600).toStdString(), "0:00:05 / 1:00:00");

    const std::pair<const char*, const char*> sentences[] = {
        {"$GPRMC,093101.97,A,4722.2000,N,00832.4000,E,10.0,90.0,150126,,,A*00",
         "2026-01-15T09:31:01Z"},
        {"$GPRMC,235959,V,,,,,,,311299,,,N", "2099-12-31T23:59:59Z"},
        {"$GPRMC,093101,A,4722.2,N,00832.4,E,10.0,90.0,,,,A", ""},       // no date
        {"$GPRMC,,A,4722.2,N,00832.4,E,10.0,90.0,150126,,,A", ""},       // no time
        {"$GPRMC,093101,A,4722.2,N,00832.4,E,10.0,90.0,310226,,,A", ""}, // 31 February
        {"$GPRMC,256101,A,4722.2,N,00832.4,E,10.0,90.0,150126,,,A", ""}, // hour 25
        {"$GPRMC,0931", ""},
    };
    for (const auto& [sentence, moment] : sentences)
        EXPECT_EQ(sentenceTime(sentence).toString(Qt::ISODate).toStdString(), moment) << sentence;
}

TEST(SpeedTexts, SliderStepsCaptionAndCode) {
    // The index is the slider position. Codes below zero are divisors (-4 means a quarter of the
    // speed) and positive ones are factors, with normal speed as 1.
    const std::pair<const char*, int> expected[] = {
        {"1/4x", -4}, {"1/3x", -3}, {"1/2x", -2}, {"1x", 1}, {"2x", 2}, {"3x", 3}, {"4x", 4}};
    for (int pos = 0; pos <= 6; ++pos) {
        EXPECT_EQ(speedStep(pos).caption.toStdString(), expected[pos].first);
        EXPECT_EQ(speedStep(pos).code, expected[pos].second);
    }
    // Positions outside 0..6 take the nearest end: -3 is read as 0 and 99 as 6.
    EXPECT_EQ(speedStep(-3).caption.toStdString(), "1/4x"); // clamped
    EXPECT_EQ(speedStep(99).code, 4);
}

TEST(MainFrame, RoundedRegionCutsFiveRowsAtEachCorner) {
    const int W = 100, H = 50;
    const QRegion r = CMainFrame::roundedRegion(W, H);
    // Pixels missing at each end of a row, counted from the outer row inwards. In row 0 of the 100
    // wide region, x = 0..4 and 95..99 are cut, so 5 and 94 are the first pixels inside.
    const int cut[5] = {5, 3, 2, 1, 1};
    for (int i = 0; i < 5; ++i) {
        const int c = cut[i];
        EXPECT_FALSE(r.contains(QPoint(c - 1, i))) << i;
        EXPECT_TRUE(r.contains(QPoint(c, i))) << i;
        EXPECT_FALSE(r.contains(QPoint(W - c, i))) << i;
        EXPECT_TRUE(r.contains(QPoint(W - c - 1, i))) << i;
        // The bottom corners mirror the top ones: row H - 1 - i has the cut of row i. Each cut is
        // at least 1, so the last column is outside in all five rows.
        EXPECT_FALSE(r.contains(QPoint(c - 1, H - 1 - i))) << i;
        EXPECT_FALSE(r.contains(QPoint(W - 1, H - 1 - i))) << i;
    }
    // Row 5 from the top and row 5 from the bottom are the first to reach the full width.
    EXPECT_TRUE(r.contains(QPoint(0, 5)));
    EXPECT_TRUE(r.contains(QPoint(W - 1, H - 6)));
}

// Records the messages sent to the main view.
struct ViewRecorder : kv::platform::MessageTarget {
    std::vector<std::pair<unsigned, kv::platform::WParam>> got;
    // Keeps the message and its first parameter in order of arrival. The second parameter is
    // dropped, so tests cannot check it here.
    kv::platform::LResult onMessage(unsigned m, kv::platform::WParam w,
                                    kv::platform::LParam) override {
        got.emplace_back(m, w);
        return 0;
    }
};

// Points the global main view at the recorder for the length of a test. Declare it before the
// frame: locals are destroyed in reverse order, so the frame goes while its target still exists.
// The pointer is cleared so that no later test sends to a destroyed recorder.
struct MainViewScope {
    ViewRecorder recorder;
    MainViewScope() { kv::platform::mainViewWindow = &recorder; }
    ~MainViewScope() { kv::platform::mainViewWindow = nullptr; }
};

// Bit n stands for the letter 'A' + n, and the lowest set bit wins: 0x14 has bits 2 and 4 and
// gives 'C'. Bits 26 and up name no drive, so a mask with only those gives '?', as does 0.
TEST(MainFrame, DriveLetterIsLowestOfTheFirst26Bits) {
    const std::pair<std::uint32_t, char> cases[] = {
        {0x1, 'A'},      {0x4, 'C'}, {0x4 | 0x10, 'C'}, {1u << 25, 'Z'},
        {1u << 26, '?'}, {0, '?'},   {0xFC000000, '?'}};
    for (const auto& [mask, letter] : cases)
        EXPECT_EQ(CMainFrame::driveLetterOfUnitMask(mask), letter) << mask;
}

TEST(MainFrame, VolumeEventsBecomeMessagesOthersAreIgnored) {
    MainViewScope scope;
    CMainFrame frame;
    EXPECT_TRUE(
        frame.onDeviceChange(CMainFrame::kDeviceArrival, CMainFrame::kDeviceTypeVolume, 0x14));
    EXPECT_TRUE(frame.onDeviceChange(CMainFrame::kDeviceRemoveComplete,
                                     CMainFrame::kDeviceTypeVolume, 0x8));
    // An ignored event also returns true, so the return value does not tell whether a message was
    // sent. The recorder's count below does.
    EXPECT_TRUE(frame.onDeviceChange(CMainFrame::kDeviceArrival, 5, 0x1));         // not a volume
    EXPECT_TRUE(frame.onDeviceChange(0x8001, CMainFrame::kDeviceTypeVolume, 0x1)); // another event
    ASSERT_EQ(scope.recorder.got.size(), 2u);
    EXPECT_EQ(scope.recorder.got[0],
              std::make_pair(kv::platform::msg::VolumeArrived, kv::platform::WParam('C')));
    EXPECT_EQ(scope.recorder.got[1],
              std::make_pair(kv::platform::msg::VolumeRemoved, kv::platform::WParam('D')));
}

TEST(MainFrame, SpaceTogglesOnceOnKeyUp) {
    MainViewScope scope;
    CMainFrame frame;
    // A plain QWidget leaves key events unhandled, so Qt passes them on to its parent. That is how
    // the frame sees a key typed in a focused child.
    auto* child = new QWidget(&frame);
    child->setFocusPolicy(Qt::StrongFocus);
    frame.show();
    child->setFocus();
    QTest::keyPress(child, Qt::Key_Space);
    EXPECT_TRUE(scope.recorder.got.empty()); // nothing on key-down
    QTest::keyRelease(child, Qt::Key_Space);
    // The release passes from the child to the frame; it still counts once.
    ASSERT_EQ(scope.recorder.got.size(), 1u);
    EXPECT_EQ(scope.recorder.got[0].first, kv::platform::msg::TogglePlay);
    // The last argument marks the release as auto-repeat. Qt sends such releases while a key is
    // held down, so without this check a held space bar would keep toggling playback.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QString(" "), true);
    QCoreApplication::sendEvent(child, &repeat);
    EXPECT_EQ(scope.recorder.got.size(), 1u); // auto-repeat releases do not toggle
}

TEST(MainFrame, RefusesSizesBelowTheMinimum) {
    CMainFrame frame;
    // Both dimensions are below the minimum, so both must come out raised to it.
    frame.resize(400, 200);
    EXPECT_EQ(frame.size(), QSize(CMainFrame::kMinWidth, CMainFrame::kMinHeight));
}

// Help and usage errors come before any window: they work where there is no display at all.
// On an X server without OpenGL (some virtual machines, remote X) the map engine cannot draw:
// the viewer runs without it, plays the card and ends as asked, and says why the map is off.
TEST(CommandLine, ViewerRunsWithoutTheMapEngineWhereTheDisplayHasNoOpenGL) {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    env.insert(QStringLiteral("KV_REGISTRY_FILE"), dir.filePath(QStringLiteral("registry.ini")));
    const QString shot = dir.filePath(QStringLiteral("viewer.png"));
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(
        QStringLiteral("xvfb-run"),
        {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x720x24"),
         qEnvironmentVariable("KV_BIN_DIR") + QStringLiteral("/korvane-viewer"),
         QStringLiteral("--screenshot"), shot, QStringLiteral("--screenshot-delay"),
         QStringLiteral("1500"), qEnvironmentVariable("KV_FIXTURE_DIR") + QStringLiteral("/card")});
    ASSERT_TRUE(viewer.waitForStarted(10000)) << "xvfb-run is needed (scripts/setup.sh)";
    ASSERT_TRUE(viewer.waitForFinished(60000));
    const QByteArray said = viewer.readAllStandardError();
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("the map is off")) << said.toStdString();
    EXPECT_FALSE(QImage(shot).isNull());
}

// Help and usage errors come before any window: they work where there is no display at all.
TEST(CommandLine, HelpAndUsageErrorsNeedNoDisplay) {
    struct Case {
        QStringList args;
        int status;
        const char* says; // on stdout for status 0, on stderr otherwise
    };
    const Case cases[] = {
        {{QStringLiteral("--help")}, 0, "usage: korvane-viewer"},
        {{QStringLiteral("-h")}, 0, "usage: korvane-viewer"},
        {{QStringLiteral("--bogus")}, 2, "unknown option '--bogus'"},
        {{QStringLiteral("--screenshot")}, 2, "missing value for '--screenshot'"},
        {{QStringLiteral("--screenshot-delay"), QStringLiteral("soon")}, 2, "milliseconds"},
    };
    // The child process gets no display but is told to use a platform plugin that needs one.
    // Creating the GUI application would abort it, so a normal exit proves that the arguments were
    // handled first.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // needs a display
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess viewer;
        viewer.setProcessEnvironment(env);
        // KV_BIN_DIR must name the folder of the built program. If the program cannot be started,
        // the wait below fails and ends the test.
        viewer.start(qEnvironmentVariable("KV_BIN_DIR") + QStringLiteral("/korvane-viewer"),
                     c.args);
        ASSERT_TRUE(viewer.waitForFinished(30000));
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), c.status);
        const QByteArray said =
            c.status == 0 ? viewer.readAllStandardOutput() : viewer.readAllStandardError();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    }
}

QString uniqueName() {
    // A fresh name for each call keeps tests, and test runs going on at the same time, off each
    // other's sockets.
    return QStringLiteral("kv-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Runs a hand-over on another thread while this one serves the first instance's event loop.
bool handOverFromThread(const QString& name, const QByteArrayList& paths) {
    // -1 while the hand-over is running, then 1 for accepted or 0 for not. It is atomic because
    // the second thread writes it while this one polls it.
    std::atomic<int> result{-1};
    std::thread second([&] {
        SingleInstance later(name);
        result = later.handOver(paths, 5000) ? 1 : 0;
    });
    QElapsedTimer t;
    t.start();
    // The first instance can only answer while its thread handles events, so joining straight away
    // would leave the hand-over waiting for a reply that cannot come. The 10 s limit leaves room
    // for the hand-over's own 5 s.
    while (result.load() < 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The thread refers to this function's locals, so it must end before they do. Destroying a
    // std::thread that was not joined would also terminate the program.
    second.join();
    QCoreApplication::processEvents();
    return result == 1;
}

TEST(SingleInstance, SecondStartHandsItsPathsToTheFirst) {
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    std::vector<QByteArrayList> received;
    first.setHandler([&](const QByteArrayList& p) { received.push_back(p); });

    // Paths are the file system's bytes: names that are not UTF-8 arrive as they were given.
    const QByteArrayList paths = {"/media/card", "/tmp/a b\nc.mp4", "/tmp/녹화.mov",
                                  "/tmp/2026\xE9_F\xFF.mp4"};
    EXPECT_TRUE(handOverFromThread(name, paths));
    EXPECT_TRUE(handOverFromThread(name, {})); // a bare second start just brings the first forward
    ASSERT_EQ(received.size(), 2u);
    // Comparing the whole list shows that the newline inside a path did not split it and that the
    // bytes outside UTF-8 came through unchanged.
    EXPECT_EQ(received[0], paths);
    EXPECT_TRUE(received[1].isEmpty());
}

// Anyone of this user can write to the socket: a message whose lengths lie or that is not ours
// is refused without an answer and hands nothing over; the next real start is served.
TEST(SingleInstance, MessagesThatAreNotAHandOverAreRefused) {
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    std::vector<QByteArrayList> received;
    first.setHandler([&](const QByteArrayList& p) { received.push_back(p); });

    // Builds a raw message: big-endian 32-bit words, then the tail's bytes. The words are the
    // magic, the body's length, the number of paths and the first path's length. The body's length
    // counts everything after itself, so one path of 3 bytes makes 4 + 4 + 3 = 11.
    auto words = [](std::initializer_list<quint32> ws, QByteArray tail = {}) {
        QByteArray out;
        for (quint32 w : ws) {
            char b[4];
            qToBigEndian(w, b);
            out.append(b, 4);
        }
        return out + tail;
    };
    constexpr quint32 magic = 0x4B564932;
    // Rows after the first carry the right magic, so they must be refused for a later field. In
    // the last row one path of 1 byte needs a body of 9, but 10 is declared and sent, which leaves
    // one byte over. The NUL row passes its size explicitly, because a plain C string would end at
    // the NUL.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"another magic", words({0x4B564931, 8, 1, 0})},
        {"a body over the limit", words({magic, 0x7FFFFFFF, 1})},
        {"a count beyond the body", words({magic, 8, 0xFFFFFFFF, 0})},
        {"a path longer than the body", words({magic, 9, 1, 1000}, "/")},
        {"a path over the limit", words({magic, 4 + 4 + 5000, 1, 5000}, QByteArray(5000, 'a'))},
        {"a path with a NUL", words({magic, 11, 1, 3}, QByteArray("/a\0b", 3))},
        {"bytes after the paths", words({magic, 10, 1, 1}, "/x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // -1 while running, 0 for no answer, 1 for an answer byte and 2 for no connection. The
        // separate 2 keeps a failed connection from passing as a refusal.
        std::atomic<int> answered{-1};
        std::thread peer([&] {
            QLocalSocket s;
            s.connectToServer(SingleInstance::socketPath(name));
            if (!s.waitForConnected(5000)) {
                answered = 2;
                return;
            }
            s.write(c.bytes);
            s.waitForBytesWritten(5000);
            // Refused: the first instance hangs up without its answer byte.
            bool gotAnswer = false;
            // Ends at the first byte received, or once the connection is closed or stays quiet for
            // 5 s.
            while (!gotAnswer && s.state() == QLocalSocket::ConnectedState &&
                   s.waitForReadyRead(5000))
                gotAnswer = s.bytesAvailable() > 0;
            answered = gotAnswer ? 1 : 0;
        });
        QElapsedTimer t;
        t.start();
        // The first instance is served from here while the peer waits. 15 s covers the peer's
        // three waits of up to 5 s each.
        while (answered.load() < 0 && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peer.join();
        EXPECT_EQ(answered.load(), 0);
    }
    // Checked after all the cases on one and the same instance, so the real hand-over that follows
    // also shows that the refused messages did not stop it from serving.
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(handOverFromThread(name, {"/after"}));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], QByteArrayList{"/after"});
}

// Serves the event loop until done() holds or a generous limit passes; the limit only ends a
// test that failed.
template <typename F> bool serveUntil(F done, int limitMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Resident memory of this process, in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

int connectRaw(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end has closed fd (a read finds its end, or the connection was reset).
bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char scratch[4096];
    const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

// A program of this user that wears the socket down: many connections, each sending what it
// is given, then holding on until the viewer hangs up on every one. The viewer stays bounded
// in descriptors and memory, keeps its socket and answers the next real start while the
// attacker still holds its ends.
TEST(SingleInstance, SocketOutlastsAProgramThatWearsItDown) {
    const QByteArray promise16MiB = QByteArray::fromHex("4B564932") +
                                    QByteArray::fromHex("01000000") +
                                    QByteArray(2, '\0'); // 16 MiB promised, 10 bytes sent
    QByteArray junk8MiB = QByteArray::fromHex("4B564932") + QByteArray::fromHex("00800000");
    junk8MiB += QByteArray(8 << 20, '\0');
    const struct {
        const char* what;
        int connections;
        QByteArray sends;
    } cases[] = {
        {"idle connections", 1000, {}},
        {"8 MiB each", 200, junk8MiB},
        {"a header that promises 16 MiB and sends 10 bytes", 20, promise16MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = uniqueName();
        SingleInstance first(name);
        // Short, so the test is quick; nothing below depends on how long it is.
        first.setLimits({.connections = 4, .bufferedBytes = 16 << 20, .timeoutMs = 100});
        ASSERT_TRUE(first.listen());
        std::vector<QByteArrayList> received;
        first.setHandler([&](const QByteArrayList& p) { received.push_back(p); });
        const QString path = SingleInstance::socketPath(name);

        std::vector<int> ends;
        std::atomic<bool> sent{false};
        std::thread attacker([&] {
            for (int i = 0; i < c.connections; ++i)
                if (const int fd = connectRaw(path); fd >= 0) ends.push_back(fd);
            // All at once, a piece to each in turn, as many programs would.
            std::vector<qsizetype> at(ends.size(), 0);
            std::vector<pollfd> open;
            for (int fd : ends) {
                ::fcntl(fd, F_SETFL, O_NONBLOCK);
                if (!c.sends.isEmpty()) open.push_back({fd, POLLOUT, 0});
            }
            while (!open.empty() && ::poll(open.data(), open.size(), 10000) > 0) {
                for (pollfd& p : open) {
                    if (!p.revents) continue;
                    qsizetype& done = at[std::find(ends.begin(), ends.end(), p.fd) - ends.begin()];
                    const ssize_t n =
                        ::send(p.fd, c.sends.constData() + done,
                               std::size_t(std::min<qsizetype>(c.sends.size() - done, 256 << 10)),
                               MSG_NOSIGNAL);
                    if (n > 0) done += n;
                    if ((n < 0 && errno != EAGAIN) || done == c.sends.size()) p.fd = -1;
                }
                std::erase_if(open, [](const pollfd& p) { return p.fd < 0; });
            }
            sent = true;
        });
        const qint64 before = residentBytes();
        qint64 peak = before;
        ASSERT_TRUE(serveUntil([&] {
            peak = std::max(peak, residentBytes());
            return sent.load();
        }));
        attacker.join();
        EXPECT_GT(ends.size(), 0u);
        EXPECT_TRUE(serveUntil([&] { return std::all_of(ends.begin(), ends.end(), closedByPeer); }))
            << "the viewer still holds some of the attacker's connections";
        // Far below the 1.6 GB of 200 messages held at once; the room above the 16 MiB held is
        // for the allocator and a sanitizer's quarantine of freed memory.
        EXPECT_LT(peak - before, qint64(400) << 20) << "memory grew by " << (peak - before);
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_TRUE(handOverFromThread(name, {"/after"}));
        for (int fd : ends)
            ::close(fd);
        EXPECT_EQ(received, std::vector<QByteArrayList>{QByteArrayList{"/after"}});
    }
}

// Out of file descriptors, the listener drops the connections it cannot take instead of
// closing, keeps its socket file and takes the next start once descriptors are free again.
TEST(SingleInstance, ListenerComesBackAfterRunningOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    // The sanitizers' own checks open descriptors (a pipe tells them whether memory can be
    // read), so a process with none left fails them, whatever the code under test does.
    GTEST_SKIP() << "runs in the build without sanitizers";
#endif
    const QString name = uniqueName();
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    std::vector<QByteArrayList> received;
    first.setHandler([&](const QByteArrayList& p) { received.push_back(p); });
    const QString path = SingleInstance::socketPath(name);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(connectRaw(path));
    std::vector<int> filler;
    while (true) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        filler.push_back(fd);
    }
    ASSERT_EQ(errno, EMFILE);
    const bool dropped =
        serveUntil([&] { return std::all_of(waiting.begin(), waiting.end(), closedByPeer); });
    const bool kept = QFileInfo::exists(path) && first.isListening();
    for (int fd : filler)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(dropped) << "connections the viewer could not take were left waiting";
    EXPECT_TRUE(kept) << "the listener closed";
    EXPECT_TRUE(handOverFromThread(name, {"/back"}));
    for (int fd : waiting)
        ::close(fd);
    EXPECT_EQ(received, std::vector<QByteArrayList>{QByteArrayList{"/back"}});
}

TEST(SingleInstance, NoFirstInstanceMeansThisStartRuns) {
    const QString name = uniqueName();
    SingleInstance alone(name);
    // False tells the caller that nobody took the paths and it should run itself. The hand-over is
    // tried before listening, since an instance that already listens would find itself.
    EXPECT_FALSE(alone.handOver({"/x"}, 500));
    EXPECT_TRUE(alone.listen());
}

TEST(SingleInstance, SocketOfACrashedInstanceIsTakenOver) {
    const QString name = uniqueName();
    {
        // A server that goes away without removing its socket file.
        QLocalServer stale;
        stale.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(stale.listen(SingleInstance::socketPath(name)));
        // Read before close(), which clears the server's name.
        const QString file = stale.fullServerName();
        stale.close();
        QFile marker(file);
        if (!marker.exists()) { // close() removed it: recreate a dead socket file
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
            marker.close();
        }
    }
    SingleInstance next(name);
    // The leftover file must not pass for a running instance, and listen() must then succeed
    // although the path is occupied.
    EXPECT_FALSE(next.handOver({}, 300));
    EXPECT_TRUE(next.listen());
    EXPECT_TRUE(next.isListening());
}

// The socket lives where only this user can reach it: never in the shared temporary folder,
// where another user could take the name first and receive the paths handed over.
TEST(SingleInstance, SocketLivesInAFolderOnlyTheUserCanEnter) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The environment belongs to the whole process, so both variables are saved here and put back
    // at the end for the tests that follow.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTmp = qgetenv("TMPDIR");
    auto folderOf = [](const QString& path) { return QFileInfo(path).absolutePath(); };
    // lstat does not follow a symbolic link, so a link in place of the folder would not pass with
    // its target's mode. A failed call gives ~0u, which no mode masked with 0777 can equal.
    auto mode = [](const QString& folder) {
        struct stat st {};
        return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 ? st.st_mode & 0777 : ~0u;
    };
    const QString runtime = scratch.filePath(QStringLiteral("run"));
    const QString shared = scratch.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(runtime) && QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(shared)); // the temporary folder everyone shares
    // The expected fallback folder. The user id in its name gives each user a separate one inside
    // the shared folder.
    const QString own = shared + QStringLiteral("/korvane-viewer-%1").arg(uint(::getuid()));

    struct Case {
        const char* what;
        unsigned runtimeMode; // 0: XDG_RUNTIME_DIR unset
        bool runtimeUsed;
    };
    const Case cases[] = {
        {"a private runtime folder", 0700, true},
        {"a runtime folder others may enter", 0755, false},
        {"no runtime folder", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.runtimeMode) {
            ::chmod(QFile::encodeName(runtime).constData(), c.runtimeMode);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        SingleInstance first(uniqueName());
        ASSERT_TRUE(first.listen());
        const QString path = SingleInstance::socketPath(first.name());
        EXPECT_TRUE(QFileInfo::exists(path));
        // A runtime folder with mode 0755 lets others in, so it is passed over just as if the
        // variable were unset.
        EXPECT_EQ(folderOf(path), c.runtimeUsed ? runtime : own);
        // Holds for the fallback folder as well, which the test did not create: it must come out
        // with exactly 0700, whatever the mode of the folder around it.
        EXPECT_EQ(mode(folderOf(path)), 0700u);
        EXPECT_FALSE(QFileInfo::exists(shared + QLatin1Char('/') + first.name()));
    }

    // The fallback folder made first by someone else (here: opened to all) is not used at all.
    ::chmod(QFile::encodeName(own).constData(), 0777);
    // The last case left XDG_RUNTIME_DIR unset, so the fallback folder is the only candidate. With
    // it refused the path is empty, and neither listening nor handing over may turn to another
    // place.
    EXPECT_TRUE(SingleInstance::socketPath(uniqueName()).isEmpty());
    SingleInstance refused(uniqueName());
    EXPECT_FALSE(refused.listen());
    EXPECT_FALSE(refused.handOver({}, 200));

    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // qputenv with a null value would leave the variable defined but empty, so one that was unset
    // before is removed again.
    if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", savedTmp);
    if (savedTmp.isNull()) qunsetenv("TMPDIR");
}

TEST(MessageBox, HookAnswersAndRecords) {
    std::vector<std::pair<QString, MessageKind>> seen;
    setMessageBoxHook([&](const QString& t, MessageKind k) {
        seen.emplace_back(t, k);
        return k == MessageKind::Question ? kAnswerNo : kAnswerOk;
    });
    EXPECT_EQ(messageBox(QStringLiteral("repair?"), MessageKind::Question), kAnswerNo);
    // Without a kind the box is not a question, so the hook takes its other branch and answers OK.
    EXPECT_EQ(messageBox(QStringLiteral("done")), kAnswerOk);
    // The hook refers to the local list, so it must be removed before the test returns.
    setMessageBoxHook({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, QStringLiteral("repair?"));
}

} // namespace
