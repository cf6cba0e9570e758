// Fuzz target: a "SENS" payload read by the container walk, turned into the values the main view
// gives the sensor graph, and drawn by the push graph as the sensor panel sets it up. The first
// byte picks how the box sits in the file: at the top, inside moov/udta, with a 64-bit size, or
// with a size larger than the file. Whatever the samples hold, the walk yields one sample per
// whole 24-byte record of what the file holds, every pushed value and every cursor value is
// finite and inside its clamp, and each graph line gets one value per sample; the event marks
// found in the samples are in order and inside the recording, and a zoomed graph draws them.
#include "app/trackdata.h"
#include "metadata/byte_source.h"
#include "metadata/event_marks.h"
#include "metadata/recording.h"
#include "views/pushgraph.h"

#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kGraphMaximum = 8000000; // the sensor panel's range is 0..8 000 000
constexpr float kMaxShown = 2000.0f;   // the clamp of the values the graph takes
constexpr std::int64_t kLowest = 4000000 - std::int64_t(kMaxShown) * 1000000;
constexpr std::int64_t kHighest = 4000000 + std::int64_t(kMaxShown) * 1000000;

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0})
        out.push_back(std::uint8_t(v >> shift));
}

void putBox(std::vector<std::uint8_t>& out, const char* type, std::uint32_t length) {
    putBe32(out, length);
    out.insert(out.end(), type, type + 4);
}

// The file around the payload.
std::vector<std::uint8_t> fileAround(std::uint8_t placement, const std::uint8_t* payload,
                                     std::size_t size) {
    std::vector<std::uint8_t> file;
    const std::uint32_t box = std::uint32_t(size + 8);
    switch (placement % 4) {
    case 0:
        putBox(file, "SENS", box);
        break;
    case 1:
        putBox(file, "moov", box + 16);
        putBox(file, "udta", box + 8);
        putBox(file, "SENS", box);
        break;
    case 2: // 64-bit size
        putBox(file, "SENS", 1);
        putBe32(file, 0);
        putBe32(file, std::uint32_t(size + 16));
        break;
    default: // a length that lies: the payload is cut short by the end of the file
        putBox(file, "SENS", box + 24 + (placement >> 2));
        break;
    }
    file.insert(file.end(), payload, payload + size);
    return file;
}

QApplication& application() {
    static int argc = 1;
    static char name[] = "fuzz-app-sensor-graph";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    (void)application();
    const std::vector<std::uint8_t> file = fileAround(data[0], data + 1, size - 1);
    kv::MemorySource source(file.data(), file.size());
    kv::RecordingMetadata m;
    m.read(source);

    // The walk keeps exactly the payload's bytes (all of them when the box claims more).
    const std::size_t payloadSize = size - 1;
    if (m.sensorData.size() != payloadSize || std::size_t(m.sensorDataSize) != payloadSize ||
        (payloadSize && std::memcmp(m.sensorData.data(), data + 1, payloadSize) != 0))
        std::abort();
    const int count = m.sampleCount();
    if (count != int(payloadSize / kv::kAccelSampleSize)) std::abort();
    const kv::AccelSample outside = m.sample(count);
    if (outside.x != 0 || outside.y != 0 || outside.z != 0) std::abort();

    // The graph as the sensor panel sets it up, filled as the main view fills it.
    kv::views::C2DPushGraph graph;
    graph.resize(96, 48);
    graph.setPlotRect(QRect(4, 4, 88, 32));
    graph.setValueRect(0, QRect(0, 36, 32, 12));
    graph.setValueRect(1, QRect(32, 36, 32, 12));
    graph.setValueRect(2, QRect(64, 36, 32, 12));
    graph.showLabels(false);
    graph.showGrid(false);
    graph.setMaxPeek(kGraphMaximum);
    graph.setMinPeek(0);
    for (int line : {0, 1, 2})
        graph.AddLine(line, 0);
    for (int i = 0; i < count; ++i) {
        const kv::AccelSample s = m.sample(i);
        const float components[3] = {s.x, s.y, s.z};
        for (int line = 0; line < 3; ++line) {
            const int pushed = kv::app::accelGraphValue(components[line]);
            const float shown = kv::app::accelShownValue(components[line]);
            if (pushed < kLowest || pushed > kHighest || !std::isfinite(shown) ||
                std::abs(shown) > kMaxShown)
                std::abort();
            if (!graph.PushValue(pushed, line)) std::abort();
        }
    }
    for (int line = 0; line < 3; ++line) {
        const kv::views::PushGraphLine* l = graph.Line(line);
        if (!l || l->values.size() != std::size_t(count)) std::abort();
        for (int v : l->values)
            if (v < 0 || v > kGraphMaximum) std::abort();
    }

    // The event marks: in order, each a sample of the recording, drawn where the graph shows it.
    std::vector<kv::AccelSample> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(m.sample(i));
    const std::vector<int> marks = kv::findEventMarks(samples);
    std::vector<double> fractions;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] < 1 || marks[i] >= count || (i && marks[i] <= marks[i - 1])) std::abort();
        fractions.push_back(double(marks[i]) / count);
    }
    graph.SetMarks(fractions, QColor(200, 200, 255));
    graph.setScale(kGraphMaximum / 2, QStringLiteral("+4 g"), QStringLiteral("-4 g"));
    // A zoomed part of the recording, as the wheel leaves it.
    const double from = (data[0] >> 2) / 64.0;
    graph.SetView(from, from + (1.0 - from) / double(1 + (data[0] & 3)));
    if (!(graph.viewFrom() >= 0 && graph.viewFrom() < graph.viewTo() && graph.viewTo() <= 1))
        std::abort();

    // Drawn with the cursor on the middle sample, as the display tick shows it.
    if (count > 0) {
        const kv::AccelSample s = m.sample(count / 2);
        graph.setCursorPos(50);
        graph.setCursorValues(kv::app::accelShownValue(s.x), kv::app::accelShownValue(s.y),
                              kv::app::accelShownValue(s.z));
    }
    QImage canvas(graph.size(), QImage::Format_RGB32);
    graph.Render(&canvas);
    return 0;
}
