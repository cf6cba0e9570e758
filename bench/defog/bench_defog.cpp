// bench-defog: the defog filter's fast form against its straightforward form (nine OpenCV
// Gaussian blurs and whole-picture operations), on the sample generator's road scene at 720p
// and 1080p, strengths 1 and 15, on 2 threads and on every core. Both forms run in the same
// process on the same pictures; every level the panel shows of the fast form's result is checked
// against the filter written out plainly, conversion to 8 bits included. The last line is the
// ratio on 2 threads.
#include "enhance/defog.h"
#include "tests/enhance/defog_plain.h"
#include "tests/enhance/scene_frame.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best wall time of `runs` calls, in milliseconds.
double bestMs(int runs, const std::function<void()>& call) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        call();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Levels apart, at most, of what the panel shows of the fast form's result and of the filter
// written out plainly (its own blur in double precision, its own 8-bit conversion).
double maxLevelDifference(const cv::Mat& frame, double strength, const cv::Mat& fast) {
    const cv::Mat shown = kv::enhance::BitmapToImage(kv::enhance::ImageToBitmap(fast));
    return cv::norm(shown, kvtest::defogLevelsPlain(frame, strength), cv::NORM_INF);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::printf(
                "usage: bench-defog [--runs N]\n"
                "Times the defog filter's fast and reference forms (best of N, default 3).\n");
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
    }

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::pair<int, int> sizes[] = {{1280, 720}, {1920, 1080}};
    const double strengths[] = {1, 15};
    std::vector<int> threadCounts = {2};
    if (cores != 2) threadCounts.push_back(cores);

    std::printf("%-8s %-10s %-8s %12s %12s %8s %10s\n", "threads", "size", "strength",
                "reference ms", "fast ms", "ratio", "max diff");
    double worstTwoThreads = 1e300;
    double maxDiff = 0;
    for (int threads : threadCounts) {
        cv::setNumThreads(threads);
        for (const auto& [w, h] : sizes) {
            const cv::Mat frame = kvtest::sceneFrame(w, h);
            for (double p : strengths) {
                cv::Mat ref, fast;
                const double refMs =
                    bestMs(runs, [&] { ref = kv::enhance::DefogImageReference(frame, p); });
                const double fastMs =
                    bestMs(runs, [&] { fast = kv::enhance::DefogImage(frame, p); });
                const double diff = maxLevelDifference(frame, p, fast);
                maxDiff = std::max(maxDiff, diff);
                const double ratio = refMs / fastMs;
                if (threads == 2) worstTwoThreads = std::min(worstTwoThreads, ratio);
                std::printf("%-8d %4dx%-5d %-8g %12.1f %12.1f %7.2fx %10g\n", threads, w, h, p,
                            refMs, fastMs, ratio, diff);
                std::fflush(stdout);
            }
        }
    }
    std::printf("largest difference from the plain form: %g level(s) (limit 1)\n", maxDiff);
    std::printf("fast vs reference on 2 threads, lowest ratio: %.2fx (goal 3x)\n", worstTwoThreads);
    return maxDiff <= 1 ? 0 : 1;
}
