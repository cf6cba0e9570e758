// Frames per second of upload + compose + present (1920 x 1080 picture, 960 x 540 window, a
// caption, a selection rectangle and a bitmap), against QImage::scaled of the same picture.
#include "player/renderer.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace kv::player;

namespace {

// Times two ways of getting the same 1920 x 1080 picture to 960 x 540: the renderer with its
// overlays, and a plain copy followed by a smooth QImage scale. Both benchmarks draw on one
// generated picture and report wall time in milliseconds. The reporter collects those times while
// printing them as usual, and main asks it for the ratio after the run.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr QSize kWindow(960, 540);

class NullTarget : public IPresentTarget {
public:
    // Assigning a QImage shares its pixels instead of copying them. If the renderer then paints
    // into that same image, Qt has to detach it first, and that copy falls inside the timed loop.
    void present(const QImage& composed) override { last_ = composed; }
    QSize windowSize() const override { return kWindow; }
    bool isAlive() const override { return true; }

private:
    QImage last_; // kept, as a window keeps the picture it paints next
};

// Opaque 32-bit pixels that vary in both directions, so scaling has real detail to work on. At x =
// 300, y = 10 the value is 0xFF2C0A26: red 300 & 255, green 10, blue the low byte of 300 ^ 10.
std::vector<std::uint8_t> picture() {
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(pixels.data());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p[std::size_t(y) * kWidth + x] =
                0xFF000000u | ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
    return pixels;
}

// Window, surfaces and overlays are set up before the loop and stay untimed; an iteration is one
// upload and one present.
void BM_RendererUploadComposePresent(benchmark::State& state) {
    const auto pixels = picture();
    NullTarget target;
    RasterRenderImpl renderer;
    renderer.OpenWindow(&target, true);
    renderer.CreateSurfaces(kWidth, kHeight, SurfaceFormat::A8R8G8B8);
    renderer.SetFillMode(1);
    renderer.AddTextOverlay(3, "Speed: 2x", 15, 15, 1500, 1000, 50, 0x7D7D7D, "Ariel", 255);
    renderer.AddTextOverlay(5, "Speed: 2x", 17, 17, 1500, 1000, 50, 0xF0F0F0, "Ariel", 255);
    renderer.AddRectangleOverlay(1, 200, 150, 900, 600, 6, 0xFFFFFF, 255);
    // Lives until the function returns, so the pixels stay valid for the whole loop.
    std::vector<std::uint32_t> logo(128 * 64, 0x80FF00FF);
    renderer.AddBitmapOverlay(7, 1100, 600, 128, 64,
                              reinterpret_cast<const std::uint8_t*>(logo.data()), 200);
    for (auto _ : state) {
        // The format is packed, with all four channels in one buffer, so the two further plane
        // pointers are null.
        renderer.UploadPicture(0, pixels.data(), nullptr, nullptr);
        renderer.ShowNextPicture(0);
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time also covers work done on other threads. Unit and clock must match the peer's
// registration, because the reporter divides the two numbers directly.
BENCHMARK(BM_RendererUploadComposePresent)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: copy the picture into an image and scale it smoothly to the window.
void BM_PeerQImageScaled(benchmark::State& state) {
    const auto pixels = picture();
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        // One copy of the whole buffer works because a 32-bit row of 1920 pixels is 7680 bytes
        // with no padding, the same layout as the source.
        std::memcpy(frame.bits(), pixels.data(), pixels.size());
        QImage scaled = frame.scaled(kWindow, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Keeps the compiler from discarding a result that nothing else reads.
        benchmark::DoNotOptimize(scaled.constBits());
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeerQImageScaled)->Unit(benchmark::kMillisecond)->UseRealTime();

// Console output plus the ratio of the two at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the time per iteration of plain runs and skips aggregates such as means. Under
    // repetitions the name is the same, so the last one stays. The base call is what prints the
    // table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatio() const {
        double ours = 0, peer = 0;
        for (const auto& [name, time] : seconds_) {
            // Matches by prefix, because the library appends suffixes such as /real_time to the
            // name.
            if (name.find("BM_RendererUploadComposePresent") == 0) ours = time;
            if (name.find("BM_PeerQImageScaled") == 0) peer = time;
        }
        // A filter on the command line can leave one benchmark out, and then no ratio is printed.
        // With 4 ms against 8 ms it shows 0.50, 250 fps and 125 fps.
        if (ours > 0 && peer > 0)
            std::printf("renderer frame time / QImage::scaled time: %.2f (renderer %.1f fps, peer "
                        "%.1f fps)\n",
                        ours / peer, 1000.0 / ours, 1000.0 / peer);
    }

private:
    std::map<std::string, double> seconds_; // adjusted real time, in the benchmarks' unit (ms)
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
