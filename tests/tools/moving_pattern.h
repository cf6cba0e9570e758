// Test helpers: a textured ground with a block of coarse patches moving over it, for the
// privacy blur's tracker (its true place known at every picture), as a video and read back.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/media_helpers.h"

namespace kv::testing {

// A textured ground (fixed seed) with a block of coarse bright patches moving over it.
struct MovingPattern {
    cv::Mat ground;
    cv::Mat block;
    // side: the block's; a large block is tracked on a scaled-down picture.
    explicit MovingPattern(int side = 64, cv::Size size = {640, 360})
        : ground(size, CV_8UC3), block(side, side, CV_8UC3) {
        cv::RNG rng(7);
        rng.fill(ground, cv::RNG::UNIFORM, 0, 255);
        cv::GaussianBlur(ground, ground, {0, 0}, 3);
        cv::RNG(11).fill(block, cv::RNG::UNIFORM, 0, 255);
        cv::resize(block(cv::Rect(0, 0, 8, 8)).clone(), block, block.size(), 0, 0,
                   cv::INTER_NEAREST);
        block = block * 0.5 + cv::Scalar(0, 60, 127);
    }
    cv::Rect box(int frame) const {
        return {40 + 6 * frame, 60 + 3 * frame, block.cols, block.rows};
    }
    cv::Mat picture(int frame, int channels = 3) const {
        cv::Mat p = ground.clone();
        block.copyTo(p(box(frame)));
        if (channels == 4) cv::cvtColor(p, p, cv::COLOR_BGR2BGRA);
        return p;
    }
};

// Writes `frames` pictures of the pattern as an H.264 MP4 at `fps` with a key picture every
// second (by the ffmpeg command, from raw pictures on its input); false when it fails.
inline bool writePatternRecording(const std::string& path, const MovingPattern& pattern, int frames,
                                  int fps) {
    const std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " +
                                std::to_string(pattern.ground.cols) + "x" +
                                std::to_string(pattern.ground.rows) + " -r " + std::to_string(fps) +
                                " -i - -c:v libx264 -preset veryfast -crf 16 -g " +
                                std::to_string(fps) + " -pix_fmt yuv420p '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "w");
    if (!pipe) return false;
    bool ok = true;
    for (int f = 0; f < frames && ok; ++f) {
        const cv::Mat p = pattern.picture(f);
        ok = std::fwrite(p.data, p.total() * p.elemSize(), 1, pipe) == 1;
    }
    return ::pclose(pipe) == 0 && ok;
}

// Every decoded picture of a video, scaled to the size and in grey.
inline std::vector<cv::Mat> greyPictures(const std::string& path, int width, int height) {
    std::vector<cv::Mat> pictures;
    forEachScaledFrame(
        path, {{width, height}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
            const cv::Mat m(h, w, CV_8UC4, const_cast<uint8_t*>(bgra), std::size_t(stride));
            cv::Mat g;
            cv::cvtColor(m, g, cv::COLOR_BGRA2GRAY);
            pictures.push_back(g);
        });
    return pictures;
}

} // namespace kv::testing
