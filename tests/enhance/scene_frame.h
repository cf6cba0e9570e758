// Pictures of the sample generator's road scene as 8-bit BGRA, for the defog tests and benchmark.
#pragma once

#include "tools/sample-recording/picture.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>

namespace kvtest {

// Frame `index` of the front or rear scene at width x height (both even).
inline cv::Mat sceneFrame(int width, int height, bool front = true, int index = 30) {
    kv::samplerec::SceneRenderer scene(front, width, height);
    kv::samplerec::Canvas canvas(width, height);
    scene.render(canvas, index, front ? "FRONT" : "REAR");
    cv::Mat yuv(height * 3 / 2, width, CV_8UC1);
    std::copy(canvas.y.begin(), canvas.y.end(), yuv.data);
    std::copy(canvas.u.begin(), canvas.u.end(), yuv.data + canvas.y.size());
    std::copy(canvas.v.begin(), canvas.v.end(), yuv.data + canvas.y.size() + canvas.u.size());
    cv::Mat bgra;
    cv::cvtColor(yuv, bgra, cv::COLOR_YUV2BGRA_I420);
    return bgra;
}

} // namespace kvtest
