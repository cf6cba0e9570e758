// bench-privacy: what the privacy blur adds to each 1080p picture of an export: faces and plates
// found (and held), one tracked zone, and both, on the sample generator's road scene with a real
// face pasted in (the astronaut photograph of the system's python3-skimage, when it is there).
// The peer is the straightforward use of the same two cascades: detectMultiScale on the whole
// picture at full size, measured in the same run on the same pictures. On 2 threads and on
// every core; the last line is the added time with detection on 2 threads.
#include "enhance/privacy.h"
#include "tests/enhance/scene_frame.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kv::enhance::PrivacyBlur;
using kv::enhance::PrivacyOptions;

constexpr const char* kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// The pictures of a stretch: scene frames in order, with the face where it is available.
std::vector<cv::Mat> stretch(int count) {
    const cv::Mat face = cv::imread(kAstronaut, cv::IMREAD_COLOR);
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < count; ++i) {
        cv::Mat bgra = kvtest::sceneFrame(1920, 1080, true, i);
        if (!face.empty()) {
            cv::Mat bgraFace;
            cv::cvtColor(face, bgraFace, cv::COLOR_BGR2BGRA);
            bgraFace.copyTo(bgra(cv::Rect(cv::Point(1300 + 2 * i, 200), face.size())));
        }
        pictures.push_back(bgra);
    }
    return pictures;
}

// Best, over `runs`, of the mean milliseconds per picture of one pass over the stretch; each pass
// works on fresh copies, as the blur changes its pictures.
double msPerPicture(int runs, const std::vector<cv::Mat>& pictures,
                    const std::function<void(cv::Mat&, int)>& call,
                    const std::function<void()>& reset) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        std::vector<cv::Mat> copies;
        for (const cv::Mat& p : pictures)
            copies.push_back(p.clone());
        reset();
        const auto start = Clock::now();
        for (std::size_t i = 0; i < copies.size(); ++i)
            call(copies[i], static_cast<int>(i));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        best = std::min(best, ms / copies.size());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3, count = 30;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--pictures") && i + 1 < argc) {
            count = std::max(2, std::atoi(argv[++i]));
        } else {
            std::printf("usage: bench-privacy [--runs N] [--pictures N]\n"
                        "Times the privacy blur per 1080p picture (best of N passes, default 3, "
                        "over 30 pictures).\n");
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
    }
    const auto faces = kv::enhance::facesAvailable(), plates = kv::enhance::platesAvailable();
    if (!faces.available || !plates.available) {
        std::printf("bench-privacy: detection not available: %s %s\n", faces.reason.c_str(),
                    plates.reason.c_str());
        return 1;
    }
    const std::vector<cv::Mat> pictures = stretch(count);
    std::printf("1080p pictures: %d, a face pasted in: %s\n", count,
                cv::imread(kAstronaut).empty() ? "no" : "yes");

    PrivacyOptions detect;
    detect.faces = detect.plates = true;
    PrivacyOptions zone;
    zone.zones.push_back({{{.frame = 0,
                            .shape = kv::enhance::ZoneShape::Rectangle,
                            .box = cv::Rect(1300, 200, 512, 512),
                            .removed = false}}});
    PrivacyOptions both = detect;
    both.zones = zone.zones;
    const std::pair<const char*, PrivacyOptions> cases[] = {
        {"faces + plates", detect}, {"one tracked zone", zone}, {"both", both}};

    const std::string folder = kv::enhance::kCascadeFolder;
    cv::CascadeClassifier faceCascade(folder + "/" + kv::enhance::kFaceCascade);
    cv::CascadeClassifier plateCascade(folder + "/" + kv::enhance::kPlateCascade);

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> threadCounts = {2};
    if (cores != 2) threadCounts.push_back(cores);
    std::printf("%-8s %-18s %14s %16s %8s\n", "threads", "blur", "added ms/pic", "plain ms/pic",
                "ratio");
    double detectTwo = 0;
    for (int threads : threadCounts) {
        cv::setNumThreads(threads);
        // The peer: both cascades on the whole grey picture at full size.
        const double plain = msPerPicture(
            runs, pictures,
            [&](cv::Mat& p, int) {
                cv::Mat grey;
                cv::cvtColor(p, grey, cv::COLOR_BGRA2GRAY);
                std::vector<cv::Rect> hits;
                faceCascade.detectMultiScale(grey, hits);
                plateCascade.detectMultiScale(grey, hits);
            },
            [] {});
        for (const auto& [name, options] : cases) {
            std::unique_ptr<PrivacyBlur> blur;
            const double ms = msPerPicture(
                runs, pictures, [&](cv::Mat& p, int f) { blur->blurPicture(p, f); },
                [&, &o = options] { blur = std::make_unique<PrivacyBlur>(o); });
            std::printf("%-8d %-18s %14.1f %16.1f %7.2fx\n", threads, name, ms, plain, ms / plain);
            if (threads == 2 && !std::strcmp(name, "faces + plates")) detectTwo = ms;
        }
    }
    std::printf("added per 1080p picture with faces and plates found, 2 threads: %.1f ms\n",
                detectTwo);
    return 0;
}
