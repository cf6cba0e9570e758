// Recordings of other muxers (B-frames, fragments, HEVC as hev1) play every picture in order.
#include "harness.h"

#include "tests/fixtures/other_muxers.h"

#include <filesystem>
#include <numeric>

using namespace kv::player;
using namespace kvtest;

namespace {

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

class OtherMuxers : public PlayerFixture,
                    public testing::WithParamInterface<kv::testing::OtherMuxerRecording> {};

// Each picture carries its frame index (ffmpeg's files are encoded again from a generated
// recording), so presentation order after B-frames is seen picture by picture.
TEST_P(OtherMuxers, PlaysEveryPictureInOrder) {
    const auto& recording = GetParam();
    ASSERT_GT(recording.probedFrames, 0);
    auto* f = open(recording.path, 0, 0);
    ASSERT_TRUE(f);
    ASSERT_TRUE(waitUntil([&] { return PlayerGetPosition(f) == -1; }, std::chrono::seconds(40)));
    std::vector<int> expected(std::size_t(recording.probedFrames));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(distinctIndices(front.shown()), expected);
}

std::string shapeName(const testing::TestParamInfo<kv::testing::OtherMuxerRecording>& info) {
    // "2026_..._F_norm-ffmpeg-bframes.mp4" -> "ffmpeg_bframes_mp4"
    std::string name = std::filesystem::path(info.param.path).filename().string();
    name = name.substr(std::min(name.size(), name.find('-') + 1));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, OtherMuxers,
                         testing::ValuesIn(kv::testing::otherMuxerRecordings()), shapeName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OtherMuxers);

} // namespace
