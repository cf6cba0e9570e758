// Sample recordings: frame counts, frame strips, box placement, handlers, camera data,
// broken variants, tone and determinism.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "metadata/integrity.h"
#include "metadata/recording.h"
#include "tests/tools/media_helpers.h"
#include "tools/framecode/framecode.h"
#include "tools/sample-recording/sample_recording.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using namespace kv::samplerec;
using kv::testing::boxTree;
using kv::testing::readFile;
using kv::testing::types;

namespace {

// Order matters here, not only membership: the placement test compares this list element by
// element with the boxes after moov and with the children of udta. MD5J is left out because it is
// checked separately as the last box of the file.
const std::vector<std::string> kCameraTypes = {"GPSR", "SENS", "TIME", "GPSI",
                                               "FWVR", "ENCY", "PICT"};

// One generated file with the options that made it and the truth the generator reported. Tests
// compare what they read from path with truth, so a change of options needs no new expected
// numbers.
struct Sample {
    Options options;
    Truth truth;
    std::string path;
};

// Folder and samples are static, so a file made for one test is reused by later ones in the same
// process. Treat a sample as read-only; a test that writes a file picks a name that no sample
// uses, such as "again.mp4".
class SampleRecording : public ::testing::Test {
protected:
    // The process id in the folder name keeps test programs that run at the same time out of each
    // other's files.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("kv-sample-recording-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    // The options of each named sample; files are made on first use, so a test pays only for
    // the samples it reads.
    static Options optionsFor(const std::string& name) {
        // A name without a branch below, such as "top.mp4", keeps the generator's defaults with
        // two seconds and seed 3. An unknown name is not refused; it gives that same recording
        // under another file name.
        Options o;
        o.seconds = 2;
        o.seed = 3;
        if (name == "udta.mov") {
            // The rear picture is set here as well, and FrontAndRearLookDifferent relies on it
            // when it compares this file with "top.mp4".
            o.format = Container::Mov;
            o.boxes = BoxPlacement::Udta;
            o.front = false;
        } else if (name == "southwest.mp4") {
            // Both hemispheres are flipped and an impact is asked for, which the drive test
            // checks. 25 pictures a second for 3 seconds gives 75 frames.
            o.south = o.west = o.impact = true;
            o.fps = 25;
            o.seconds = 3;
        } else if (name == "fullhd.mp4") {
            o.width = 1920;
            o.height = 1080;
            o.seconds = 0.5;
        } else if (name == "variants.mov") {
            // Three departures in one file: a "meta" box ahead of the camera boxes in udta, udta
            // placement, and a 64-bit length on mdat.
            o.format = Container::Mov;
            o.boxes = BoxPlacement::Udta;
            o.udtaMeta = true;
            o.mdat64 = true;
        } else if (name == "detail.mp4") {
            o.seconds = 2;
            // The detail test compares the measured bit rate with the figure set here, so both
            // settings belong together.
            o.detail = true;
            o.bitrateKbps = 2000;
        } else if (name == "hevc.mp4") {
            o.codec = Codec::Hevc;
        } else if (name == "hevc.mov") {
            o.codec = Codec::Hevc;
            o.format = Container::Mov;
            o.boxes = BoxPlacement::Udta;
        } else if (name == "bframes.mp4") {
            o.bFrames = 2;
        } else if (name == "fragmented.mov") {
            // Fragments and reordered pictures together: sample positions come from the moof
            // boxes, and pictures still have to come out in display order.
            o.format = Container::Mov;
            o.fragmented = true;
            o.bFrames = 1;
        } else if (name == "hev1.mp4") {
            o.codec = Codec::Hevc;
            o.hev1 = true;
            o.bFrames = 3;
        } else if (name == "plain.mp4") {
            o.cameraBoxes = false;
        } else if (name == "nomoov.mp4") {
            o.broken = Broken::NoMoov;
        } else if (name == "truncated.mp4") {
            o.broken = Broken::Truncated;
        } else if (name == "damaged.mp4") {
            o.broken = Broken::Damaged;
        }
        return o;
    }
    // The error_code overload does not throw, so a folder that cannot be removed does not turn a
    // passed run into a failed one.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Makes a sample on the first call and returns the stored one afterwards. The reference stays
    // valid while other samples are made, because std::map does not move its elements on
    // insertion. A failed generation is reported by EXPECT and the entry is stored all the same,
    // so later calls neither retry nor report it again.
    static const Sample& get(const std::string& name) {
        auto it = samples_.find(name);
        if (it != samples_.end()) return it->second;
        // The sample's name is also its file name, while the container comes from the options;
        // keep the extension and o.format in step in optionsFor.
        Sample s{optionsFor(name), {}, (dir_ / name).string()};
        std::string error;
        EXPECT_TRUE(generateRecording(s.path, s.options, &s.truth, &error))
            << name << ": " << error;
        // The assignment yields the element inside the map, so the returned reference does not
        // point to the local s, which is moved from here.
        return samples_[name] = std::move(s);
    }

    static fs::path dir_;
    static std::map<std::string, Sample> samples_;
};
fs::path SampleRecording::dir_;
std::map<std::string, Sample> SampleRecording::samples_;

// Runs a shell command and returns its standard output; standard error is not captured. When popen
// fails the result is empty and *status keeps the caller's value, hence the -1 that callers start
// with. status may be null.
std::string runAndRead(const std::string& command, int* status) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    // fread returns 0 at the end of the output. Appending with the length keeps zero bytes that a
    // C string would stop at.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    // pclose returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512. A
    // command ended by a signal has no exit code and is reported as -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// getenv returns null for an unset variable, and a std::string must not be built from null, so
// that case becomes an empty string.
std::string binDir() {
    const char* dir = std::getenv("KV_BIN_DIR");
    return dir ? dir : "";
}

} // namespace

TEST_F(SampleRecording, FrameCountMatchesTheDemuxer) {
    for (const char* name : {"top.mp4", "udta.mov", "southwest.mp4", "hevc.mp4", "hevc.mov"}) {
        const Sample& s = get(name);
        // Seconds may be fractional, as the 0.5 of "fullhd.mp4" shows, so the product is rounded
        // to the nearest whole frame instead of cut off. "southwest.mp4" gives 3 * 25 = 75.
        EXPECT_EQ(s.truth.frameCount,
                  static_cast<int>(std::lround(s.options.seconds * s.options.fps)))
            << name;
        EXPECT_EQ(kv::testing::countVideoPackets(s.path), s.truth.frameCount) << name;
    }
    // The same number as the command-line prober counts, and our probe's walk for HEVC.
    for (const char* name : {"udta.mov", "hevc.mp4"}) {
        int status = -1;
        // count_packets makes ffprobe read through the stream and count, so the number does not
        // rest on a count stored in the header.
        const std::string out = runAndRead("ffprobe -v error -count_packets -select_streams v:0 "
                                           "-show_entries stream=nb_read_packets -of csv=p=0 '" +
                                               get(name).path + "'",
                                           &status);
        ASSERT_EQ(status, 0);
        // atoi stops at the newline that ffprobe prints after the number.
        EXPECT_EQ(std::atoi(out.c_str()), get(name).truth.frameCount) << name;
    }
    for (const char* name : {"hevc.mp4", "hevc.mov"}) {
        kv::RecordingMetadata m;
        m.read(get(name).path);
        EXPECT_EQ(m.frameCount, get(name).truth.frameCount) << name;
    }
}

// Newer cameras store HEVC under the "hvc1" sample entry; FFmpeg must see it as HEVC.
TEST_F(SampleRecording, HevcIsStoredAsHvc1) {
    for (const char* name : {"hevc.mp4", "hevc.mov"}) {
        int status = -1;
        const std::string out = runAndRead("ffprobe -v error -select_streams v:0 -show_entries "
                                           "stream=codec_name,codec_tag_string -of csv=p=0 '" +
                                               get(name).path + "'",
                                           &status);
        ASSERT_EQ(status, 0);
        // ffprobe prints codec name and tag on one line in this order. The exact match also rules
        // out "hev1", which names the same codec.
        EXPECT_EQ(out, "hevc,hvc1\n") << name;
    }
}

// The shapes other muxers write: each holds what it promises, and its pictures still come out
// whole and in order.
TEST_F(SampleRecording, OtherMuxersShapesHoldWhatTheyPromise) {
    for (const char* name : {"bframes.mp4", "fragmented.mov", "hev1.mp4"}) {
        SCOPED_TRACE(name);
        const Sample& s = get(name);
        const auto data = readFile(s.path);
        const auto tree = boxTree(data);
        const std::vector<std::string> top = types(tree);
        const bool fragmented = s.options.fragmented;
        // The two shapes exclude each other: a fragmented file describes its samples in moof
        // boxes, the others in the sample tables of moov.
        if (fragmented) {
            // Camera boxes behind the last fragment; the file carries no signature.
            const auto lastFragment = std::find(top.rbegin(), top.rend(), "moof");
            const auto gps = std::find(top.begin(), top.end(), "GPSR");
            ASSERT_NE(lastFragment, top.rend());
            // Turns the reverse iterator into a forward index. With 6 boxes and the last moof at
            // index 3, lastFragment is rbegin + 2, rend - lastFragment is 4, and minus 1 gives 3.
            // GPSR has to have a larger index.
            EXPECT_GT(gps - top.begin(), top.rend() - lastFragment - 1);
            EXPECT_FALSE(s.truth.signedFile);
            // An stsz payload starts with 4 bytes of version and flags, 4 of common sample size
            // and 4 of sample count. Exactly 12 bytes means that no sample entry follows.
            EXPECT_EQ(payloadOf(data, tree, "stsz").size(), 12u); // an empty sample table
        } else {
            // With B-frames, decoding order and display order differ, and ctts holds the offset
            // between the two for the samples.
            EXPECT_FALSE(payloadOf(data, tree, "ctts").empty()); // composition offsets
            EXPECT_EQ(std::count(top.begin(), top.end(), "moof"), 0);
        }
        const auto stsd = payloadOf(data, tree, "stsd");
        ASSERT_GE(stsd.size(), 16u);
        // In an stsd payload, 4 bytes of version and flags, 4 of entry count and 4 of entry size
        // come before the four letters of the first entry's type. payloadOf returns the first stsd
        // in the tree, so this expects the video track ahead of the sound track.
        EXPECT_EQ(std::string(stsd.begin() + 12, stsd.begin() + 16),
                  s.options.hev1 ? "hev1" : "avc1");
        EXPECT_EQ(kv::testing::countVideoPackets(s.path), s.truth.frameCount);
        int expected = 0;
        kv::testing::forEachScaledFrame(
            s.path, {{160, 90}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
                // The index drawn into the picture must rise by one with each callback. A lost,
                // doubled or misplaced picture shows up as a mismatch here, and missing pictures
                // at the end are caught by the count after the loop.
                EXPECT_EQ(kv::framecode::decodeFrameIndex(bgra, w, h, stride), expected++);
            });
        EXPECT_EQ(expected, s.truth.frameCount);
    }
}

TEST_F(SampleRecording, EveryDecodedFrameShowsItsIndexAtAnySize) {
    for (const char* name : {"top.mp4", "udta.mov", "fullhd.mp4", "detail.mp4", "hevc.mp4"}) {
        const Sample& s = get(name);
        int wrong = 0, checked = 0;
        const int decoded = kv::testing::forEachScaledFrame(
            s.path, {{s.options.width, s.options.height}, {1280, 720}, {320, 180}},
            [&](int frame, int w, int h, const uint8_t* bgra, int stride) {
                // Counts callbacks, one for each frame and size. Without it the test would pass if
                // the helper handed over no picture at all.
                ++checked;
                const int got = kv::framecode::decodeFrameIndex(bgra, w, h, stride);
                if (got != frame) {
                    ++wrong;
                    ADD_FAILURE() << name << " frame " << frame << " at " << w << "x" << h
                                  << " reads " << got;
                }
            });
        EXPECT_EQ(decoded, s.truth.frameCount) << name;
        // Three sizes are asked for: the file's own, 1280x720 and 320x180. A 50-frame file
        // therefore has to give 150 checks.
        EXPECT_EQ(checked, 3 * s.truth.frameCount);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SampleRecording, CameraBoxesSitWhereAsked) {
    // Top level: after moov, MD5J last; moov carries no udta.
    {
        const auto data = readFile(get("top.mp4").path);
        const auto tree = boxTree(data);
        std::vector<std::string> top = types(tree);
        ASSERT_GE(top.size(), 10u);
        const auto moov = std::find(top.begin(), top.end(), "moov");
        ASSERT_NE(moov, top.end());
        // Compares positions in the list. If mdat were missing, find would return end(), which is
        // not before moov, so the check fails in that case too.
        EXPECT_LT(std::find(top.begin(), top.end(), "mdat"), moov);
        // The range starts after moov and stops before the last box, so nothing else may stand
        // between the camera boxes and MD5J.
        EXPECT_EQ(std::vector<std::string>(moov + 1, top.end() - 1), kCameraTypes);
        EXPECT_EQ(top.back(), "MD5J");
        // The 8-byte header leaves 32 bytes of payload.
        EXPECT_EQ(tree.back().size, 40u);
        // The last box has to end exactly at the end of the file, with no stray bytes behind it.
        EXPECT_EQ(tree.back().offset + tree.back().size, data.size());
        const auto moovNode =
            std::find_if(tree.begin(), tree.end(), [](auto& b) { return b.type == "moov"; });
        EXPECT_EQ(moovNode->child("udta"), nullptr);
    }
    // Inside moov/udta; only MD5J after moov.
    {
        // The file's bytes are a temporary here. That works because BoxNode keeps its own type,
        // offsets and copied head bytes, not pointers into the data.
        const auto tree = boxTree(readFile(get("udta.mov").path));
        const std::vector<std::string> top = types(tree);
        ASSERT_GE(top.size(), 2u);
        EXPECT_EQ(top[top.size() - 2], "moov");
        EXPECT_EQ(top.back(), "MD5J");
        // moov is the last box but one, as just checked, so its node is taken by position.
        const auto* udta = tree[tree.size() - 2].child("udta");
        ASSERT_NE(udta, nullptr);
        EXPECT_EQ(udta->childTypes(), kCameraTypes);
    }
    // Behind a "meta" box in udta, with a 64-bit mdat length: FFmpeg still reads every frame,
    // while the camera's readers stop at "meta" and find no track.
    {
        const Sample& s = get("variants.mov");
        const auto data = readFile(s.path);
        const auto tree = boxTree(data);
        const auto mdat =
            std::find_if(tree.begin(), tree.end(), [](auto& b) { return b.type == "mdat"; });
        ASSERT_NE(mdat, tree.end());
        // The size field is a big-endian 32-bit number, so its lowest byte is the fourth one, at
        // offset + 3.
        EXPECT_EQ(data[mdat->offset + 3], 1); // size field 1: the 64-bit length follows
        // QuickTime files may keep a "wide" box before mdat as room for a longer header. None may
        // be left over when the long form is used.
        EXPECT_EQ(std::find_if(tree.begin(), tree.end(), [](auto& b) { return b.type == "wide"; }),
                  tree.end());
        const auto* udta = tree[tree.size() - 2].child("udta");
        ASSERT_NE(udta, nullptr);
        std::vector<std::string> expected = {"meta"};
        // "meta" must come first: a reader that stops there has seen none of the camera boxes yet,
        // which is why the track point count below is 0.
        expected.insert(expected.end(), kCameraTypes.begin(), kCameraTypes.end());
        EXPECT_EQ(udta->childTypes(), expected);
        EXPECT_EQ(kv::testing::countVideoPackets(s.path), s.truth.frameCount);
        kv::RecordingMetadata meta;
        meta.read(s.path);
        EXPECT_EQ(meta.frameCount, s.truth.frameCount);
        // Only the camera data is lost to the reader. The frame count is still found, and the
        // signature check still gives 1, the value these tests expect of an intact signed file.
        EXPECT_EQ(meta.trackPointCount, 0u);
        EXPECT_EQ(kv::verifyFile(s.path), 1);
    }
    // Without camera boxes nothing of the camera's is anywhere.
    {
        const auto tree = boxTree(readFile(get("plain.mp4").path));
        for (const auto& b : tree) {
            EXPECT_EQ(std::count(kCameraTypes.begin(), kCameraTypes.end(), b.type), 0) << b.type;
            EXPECT_NE(b.type, "MD5J");
            if (b.type == "moov") {
                EXPECT_EQ(b.child("udta"), nullptr);
            }
        }
    }
}

// The camera's readers stop at the first box type they do not know (FFmpeg's "meta",
// "sgpd", "ctts" ...), so moov must hold only the types the camera writes.
TEST_F(SampleRecording, MoovHoldsOnlyTheCamerasBoxTypes) {
    // This list stands for what the readers can walk past. Adding a type here only to make the
    // test pass would hide a box that stops them.
    const std::set<std::string> known = {
        "moov", "trak", "mdia", "minf", "stbl", "udta", "hdlr", "stsz", "GPSR", "SENS",
        "TIME", "ENCY", "GPSI", "FWVR", "PICT", "free", "mvhd", "iods", "tkhd", "edts",
        "mdhd", "vmhd", "smhd", "dinf", "stsd", "stts", "stsc", "stco", "stss"};
    for (const char* name : {"top.mp4", "udta.mov"}) {
        const auto tree = boxTree(readFile(get(name).path));
        // A std::function because the lambda calls itself and needs a name to do so. It captures
        // by reference, which is fine as it is used only within this loop pass.
        std::function<void(const kv::testing::BoxNode&)> visit =
            [&](const kv::testing::BoxNode& b) {
                EXPECT_TRUE(known.count(b.type)) << name << ": " << b.type;
                for (const auto& c : b.children)
                    visit(c);
            };
        // Only moov is walked; the other top-level boxes are not held against the list.
        for (const auto& b : tree)
            if (b.type == "moov") visit(b);
    }
}

TEST_F(SampleRecording, HandlersHaveTheFlavourOfTheContainer) {
    // A handler payload is 4 bytes of version and flags, 4 of component type and 4 of subtype.
    // Both helpers stay within the first 12 bytes, and BoxNode::head keeps up to 16.
    auto componentType = [](const kv::testing::BoxNode* hdlr) {
        return std::string(hdlr->head.begin() + 4, hdlr->head.begin() + 8);
    };
    auto subtype = [](const kv::testing::BoxNode* hdlr) {
        return std::string(hdlr->head.begin() + 8, hdlr->head.begin() + 12);
    };
    for (const char* name : {"top.mp4", "udta.mov"}) {
        const bool mov = std::string(name).ends_with(".mov");
        const auto tree = boxTree(readFile(get(name).path));
        const auto moov =
            std::find_if(tree.begin(), tree.end(), [](auto& b) { return b.type == "moov"; });
        ASSERT_NE(moov, tree.end());
        std::set<std::string> subtypes;
        for (const auto& trak : moov->children) {
            // moov also has children that are not tracks, such as mvhd.
            if (trak.type != "trak") continue;
            const auto* mdia = trak.child("mdia");
            ASSERT_NE(mdia, nullptr);
            const auto* media = mdia->child("hdlr");
            ASSERT_NE(media, nullptr);
            subtypes.insert(subtype(media));
            // QuickTime has a second handler in minf that describes how the data is reached; MP4
            // has only the one in mdia.
            const auto* data = mdia->child("minf")->child("hdlr");
            if (mov) {
                EXPECT_EQ(componentType(media), "mhlr") << name;
                ASSERT_NE(data, nullptr) << name;
                EXPECT_EQ(componentType(data), "dhlr") << name;
            } else {
                // MP4 keeps this field at zero. The string is built with a length, since a literal
                // of zero characters would compare as an empty string.
                EXPECT_EQ(componentType(media), std::string(4, '\0')) << name;
                EXPECT_EQ(data, nullptr) << name;
            }
        }
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. Comparing whole sets also refuses a track of a third kind.
        EXPECT_EQ(subtypes, (std::set<std::string>{"vide", "soun"})) << name;
    }
}

// The viewer's own walk reads what the generator wrote, and the signature holds.
TEST_F(SampleRecording, ViewerReadsTheCameraDataAndTheSignatureHolds) {
    for (const char* name : {"top.mp4", "udta.mov", "southwest.mp4"}) {
        const Sample& s = get(name);
        kv::RecordingMetadata meta;
        meta.read(s.path);
        EXPECT_EQ(meta.frameCount, s.truth.frameCount) << name;
        // Asserted, not just expected, because the loop below indexes the points and samples up to
        // the frame count.
        ASSERT_EQ(meta.trackPointCount, static_cast<uint32_t>(s.truth.frameCount)) << name;
        ASSERT_EQ(meta.sampleCount(), s.truth.frameCount) << name;
        for (int i = 0; i < s.truth.frameCount; ++i) {
            const DrivePoint& want = s.truth.drive.points[i];
            const kv::TrackPoint& got = meta.trackPoints()[i];
            EXPECT_EQ(got.isValidFix(), want.valid) << name << " point " << i;
            // 1e-9 of a degree of latitude is about a tenth of a millimetre, so this leaves room
            // for rounding in floating point and for little else.
            EXPECT_NEAR(got.latitude, want.latitude, 1e-9) << name << " point " << i;
            EXPECT_NEAR(got.longitude, want.longitude, 1e-9) << name << " point " << i;
            EXPECT_DOUBLE_EQ(got.speedKnots, want.speedKnots) << name << " point " << i;
            const kv::AccelSample g = meta.sample(i);
            EXPECT_EQ(g.x, s.truth.drive.samples[i].x);
            EXPECT_EQ(g.z, s.truth.drive.samples[i].z);
        }
        EXPECT_TRUE(s.truth.signedFile) << name;
        EXPECT_EQ(kv::verifyFile(s.path), 1) << name;
    }
}

TEST_F(SampleRecording, DriveIsPlausible) {
    for (const char* name : {"top.mp4", "southwest.mp4"}) {
        const Sample& s = get(name);
        const auto& points = s.truth.drive.points;
        // Counts the points before the first fix. A valid flag is then expected from that index
        // on, so a fix lost later in the drive fails: with voids at 3, points 0 to 2 are invalid
        // and the rest valid.
        int voids = 0;
        while (voids < static_cast<int>(points.size()) && !points[voids].valid)
            ++voids;
        EXPECT_GE(voids, 2) << name;
        EXPECT_LE(voids, 6) << name;
        for (size_t i = 0; i < points.size(); ++i) {
            const DrivePoint& p = points[i];
            EXPECT_EQ(p.valid, static_cast<int>(i) >= voids);
            // Whole sentence with a correct NMEA checksum.
            ASSERT_GT(p.sentence.size(), 6u);
            EXPECT_EQ(p.sentence.rfind("$GPRMC,", 0), 0u);
            const size_t star = p.sentence.rfind('*');
            // Exactly two characters may follow the star, the checksum digits; a line ending would
            // shift the position and fail.
            ASSERT_EQ(star, p.sentence.size() - 3);
            // The checksum is the XOR of the characters between '$' and '*', both left out, so the
            // loop starts at 1 and ends before star. For "$AB*03" it is 0x41 ^ 0x42 = 0x03.
            unsigned sum = 0;
            for (size_t k = 1; k < star; ++k)
                sum ^= static_cast<unsigned char>(p.sentence[k]);
            EXPECT_EQ(std::strtoul(p.sentence.c_str() + star + 1, nullptr, 16), sum) << p.sentence;
            EXPECT_GE(p.speedKnots, 0);
            // One knot is 1.852 km/h, so the limit of 101 km/h is about 54.5 knots.
            EXPECT_LE(p.speedKnots * 1.852, 101);
            if (p.valid) {
                // Two forms of the same fact must agree: the sign of the decimal degrees here and
                // the hemisphere letter in the sentence below.
                EXPECT_EQ(p.latitude < 0, s.options.south) << p.sentence;
                EXPECT_EQ(p.longitude < 0, s.options.west) << p.sentence;
                EXPECT_NE(p.sentence.find(s.options.south ? ",S," : ",N,"), std::string::npos);
                EXPECT_NE(p.sentence.find(s.options.west ? ",W," : ",E,"), std::string::npos);
            }
        }
        // Moving: the last fix is away from the first valid one, but only by a drive's distance.
        const double moved = std::hypot(points.back().latitude - points[voids].latitude,
                                        points.back().longitude - points[voids].longitude);
        EXPECT_GT(moved, 0);
        // In degrees, not metres. Three seconds at 101 km/h cover about 84 m, less than 0.001
        // degree of latitude, so a jump in the track stands out clearly against this bound.
        EXPECT_LT(moved, 0.01);
        // Gravity on z, and a spike only where asked.
        const auto& g = s.truth.drive.samples;
        float peak = 0;
        int peakAt = -1;
        for (size_t i = 0; i < g.size(); ++i) {
            // z rests at 1.0. An impact may shake it by up to 1.5, an ordinary drive by no more
            // than 0.1.
            EXPECT_NEAR(g[i].z, 1.0, s.options.impact ? 1.5 : 0.1);
            // Sums the sideways and lengthwise parts and leaves out z, so that gravity does not
            // count towards the peak.
            const float m = std::fabs(g[i].x) + std::fabs(g[i].y);
            // The strict comparison keeps the first frame when several share the same peak.
            if (m > peak) peak = m, peakAt = static_cast<int>(i);
        }
        if (s.options.impact) {
            EXPECT_GT(peak, 3.0f);
            EXPECT_EQ(peakAt, s.truth.drive.impactFrame);
        } else {
            EXPECT_LT(peak, 0.5f);
            // -1 means that the drive has no impact.
            EXPECT_EQ(s.truth.drive.impactFrame, -1);
        }
    }
}

TEST_F(SampleRecording, BrokenVariantsAreReallyBroken) {
    // "top.mp4" has the same options as the broken samples apart from the damage, so its layout is
    // the reference for all three.
    const auto whole = readFile(get("top.mp4").path);
    const auto wholeTree = boxTree(whole);
    const auto mdat =
        std::find_if(wholeTree.begin(), wholeTree.end(), [](auto& b) { return b.type == "mdat"; });
    ASSERT_NE(mdat, wholeTree.end());

    // Power cut after the media data: the file ends with mdat, nothing follows.
    const auto noMoov = readFile(get("nomoov.mp4").path);
    const auto noMoovTree = boxTree(noMoov);
    ASSERT_FALSE(noMoovTree.empty());
    EXPECT_EQ(noMoovTree.back().type, "mdat");
    // mdat's declared size has to match the bytes present, which sets this case apart from the
    // truncated file below.
    EXPECT_EQ(noMoovTree.back().offset + noMoovTree.back().size, noMoov.size());
    const std::vector<std::string> noMoovTypes = types(noMoovTree);
    EXPECT_EQ(std::count(noMoovTypes.begin(), noMoovTypes.end(), "moov"), 0);

    // Cut inside the media data: mdat claims more than the file holds.
    const auto cut = readFile(get("truncated.mp4").path);
    const auto cutTree = boxTree(cut);
    ASSERT_FALSE(cutTree.empty());
    EXPECT_EQ(cutTree.back().type, "mdat");
    // Works because BoxNode::size is the size the header declares, not the number of bytes found.
    EXPECT_GT(cutTree.back().offset + cutTree.back().size, cut.size());
    // Some media data must be left behind mdat's header, which takes at most 16 bytes.
    EXPECT_GT(cut.size(), mdat->offset + 16);

    for (const char* name : {"nomoov.mp4", "truncated.mp4"}) {
        // Without moov there is no index to the samples, so the demuxer is expected to refuse the
        // file and the camera's reader to report no frames.
        EXPECT_EQ(kv::testing::countVideoPackets(get(name).path), -1) << name;
        kv::RecordingMetadata meta;
        meta.read(get(name).path);
        EXPECT_EQ(meta.frameCount, 0) << name;
    }

    // A damaged stretch: the index whole, junk only in the middle of the media data.
    const auto damaged = readFile(get("damaged.mp4").path);
    ASSERT_EQ(damaged.size(), whole.size());
    EXPECT_EQ(types(boxTree(damaged)), types(wholeTree));
    const size_t mdatStart = size_t(mdat->offset), mdatEnd = size_t(mdat->offset + mdat->size);
    // The bounds start the wrong way round. If no byte differs they stay so, and the last check on
    // the span fails instead of passing by accident.
    size_t firstChanged = mdatEnd, lastChanged = mdatStart;
    for (size_t i = mdatStart; i < mdatEnd; ++i) {
        if (whole[i] == damaged[i]) continue;
        firstChanged = std::min(firstChanged, i);
        lastChanged = i;
    }
    // The changes must lie in the middle third and span more than a tenth. For an mdat of 300
    // bytes from offset 0, that is from 100 to 200, with first and last more than 30 apart.
    EXPECT_GE(firstChanged, mdatStart + (mdatEnd - mdatStart) / 3);
    EXPECT_LE(lastChanged, mdatEnd - (mdatEnd - mdatStart) / 3);
    EXPECT_GT(lastChanged, firstChanged + (mdatEnd - mdatStart) / 10);
    kv::RecordingMetadata meta;
    meta.read(get("damaged.mp4").path);
    // The frame count comes from the index, which the damage leaves alone.
    EXPECT_EQ(meta.frameCount, get("damaged.mp4").truth.frameCount);
}

// Pictures with a real camera's detail need the bit rate asked for: the benchmarks and the demo
// card measure playback on realistic data, not on easy pictures.
TEST_F(SampleRecording, DetailReachesTheAskedBitRate) {
    const Sample& s = get("detail.mp4");
    int status = -1;
    const std::string out = runAndRead("ffprobe -v error -select_streams v:0 -show_entries "
                                       "stream=bit_rate -of csv=p=0 '" +
                                           s.path + "'",
                                       &status);
    ASSERT_EQ(status, 0);
    const double kbps = std::atof(out.c_str()) / 1000;
    // Within a fifth of the request: for 2000 kbit/s, from 1600 to 2400. An answer that is not a
    // number becomes 0 and fails.
    EXPECT_NEAR(kbps, s.options.bitrateKbps, 0.2 * s.options.bitrateKbps);
}

// Level and frequency of a decoded tone, leaving out the coder's start-up and the last frame.
void expectTone(const std::vector<float>& pcm, int rate, double amplitude, double hz,
                const std::string& name) {
    // More than half a second of sound guarantees that begin lies before end below.
    ASSERT_GT(pcm.size(), static_cast<size_t>(rate / 2)) << name;
    // Drops the first tenth and the last twentieth of a second, at 48000 Hz 4800 and 2400 samples.
    // Starting above 0 also makes pcm[i - 1] valid in the first pass.
    const size_t begin = static_cast<size_t>(rate / 10), end = pcm.size() - rate / 20;
    double energy = 0;
    int crossings = 0;
    for (size_t i = begin; i < end; ++i) {
        energy += double(pcm[i]) * pcm[i];
        // Counts one crossing whenever the sign changes between neighbouring samples; zero counts
        // as positive.
        crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    }
    const double seconds = double(end - begin) / rate;
    // The root mean square of a sine is its amplitude divided by the square root of 2, so an
    // amplitude of 0.5 would measure about 0.354.
    EXPECT_NEAR(std::sqrt(energy / double(end - begin)), amplitude / std::sqrt(2.0), 0.01) << name;
    // A sine crosses zero twice in each period. Over 0.85 s, 440 Hz gives 748 crossings, and 748 /
    // 2 / 0.85 is 440 again.
    EXPECT_NEAR(crossings / 2.0 / seconds, hz, 10) << name;
}

// Reads the codec from the container's header without decoding. With several audio streams the
// last one decides; without any the result is AV_CODEC_ID_NONE.
AVCodecID audioCodecOf(const std::string& path) {
    AVFormatContext* fc = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close on
    // this path.
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return AV_CODEC_ID_NONE;
    AVCodecID id = AV_CODEC_ID_NONE;
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            id = fc->streams[i]->codecpar->codec_id;
    avformat_close_input(&fc);
    return id;
}

TEST_F(SampleRecording, SoundIsTheKnownTone) {
    int rate = 0;
    const std::vector<float> pcm = kv::testing::decodeAudio(get("top.mp4").path, &rate);
    // Asserted because expectTone divides by the rate.
    ASSERT_EQ(rate, 48000);
    expectTone(pcm, rate, get("top.mp4").truth.toneAmplitude, get("top.mp4").options.toneHz,
               "top.mp4");
}

// Every sound coding at every sample rate holds the tone, in the container asked (PCM and
// ADPCM in MOV only, MP3 below 16 kHz too), and the same options give the same bytes.
TEST_F(SampleRecording, EverySoundCodingAndRateHoldsTheTone) {
    const struct {
        Sound sound;
        AVCodecID codec;
    } kinds[] = {{Sound::Aac, AV_CODEC_ID_AAC},
                 {Sound::Pcm, AV_CODEC_ID_PCM_S16LE},
                 {Sound::AdpcmIma, AV_CODEC_ID_ADPCM_IMA_QT},
                 {Sound::Mp3, AV_CODEC_ID_MP3}};
    for (const auto& kind : kinds) {
        for (const int rate : kSampleRates) {
            Options o;
            o.seconds = 1;
            o.sound = kind.sound;
            o.sampleRate = rate;
            o.toneHz = 440;
            // Decides both the container used and whether a refusal is tested below. AAC goes into
            // MP4 at each rate, MP3 at 22050 does too, and MP3 below 16000 goes into MOV.
            const bool mp4Takes =
                kind.sound == Sound::Aac || (kind.sound == Sound::Mp3 && rate >= 16000);
            o.format = mp4Takes ? Container::Mp4 : Container::Mov;
            // The names follow a pattern that the end of the test depends on: it reads
            // "mp3-22050.mp4" from this loop.
            const std::string name = std::string(soundName(kind.sound)) + "-" +
                                     std::to_string(rate) +
                                     (o.format == Container::Mov ? ".mov" : ".mp4");
            const std::string path = (dir_ / name).string();
            Truth truth;
            std::string error;
            ASSERT_TRUE(generateRecording(path, o, &truth, &error)) << name << ": " << error;
            EXPECT_EQ(audioCodecOf(path), kind.codec) << name;
            int decodedRate = 0;
            const std::vector<float> pcm = kv::testing::decodeAudio(path, &decodedRate);
            EXPECT_EQ(decodedRate, rate) << name;
            expectTone(pcm, rate, truth.toneAmplitude, o.toneHz, name);

            if (!mp4Takes) {
                // Only the container changes, so a refusal can only be due to storing this sound
                // in MP4.
                o.format = Container::Mp4;
                const std::string refused = (dir_ / ("refused-" + name + ".mp4")).string();
                EXPECT_FALSE(generateRecording(refused, o, nullptr, &error)) << name;
                EXPECT_NE(error.find("cannot be stored in MP4"), std::string::npos) << error;
                // A refused request must not leave an empty or partial file behind.
                EXPECT_FALSE(fs::exists(refused));
            }
        }
    }
    // These options must stay equal to those of the loop's MP3 pass at 22050 Hz, or the byte
    // comparison below no longer compares like with like.
    Options o;
    o.seconds = 1;
    o.sound = Sound::Mp3;
    o.sampleRate = 22050;
    o.toneHz = 440;
    std::string error;
    ASSERT_TRUE(generateRecording((dir_ / "mp3-again.mp4").string(), o, nullptr, &error));
    // Compared with == inside EXPECT_TRUE so that a failure does not print the contents of two
    // whole files.
    EXPECT_TRUE(readFile(dir_ / "mp3-again.mp4") == readFile(dir_ / "mp3-22050.mp4"));
}

TEST_F(SampleRecording, SameOptionsGiveTheSameBytesAndSeedsVaryTheDrive) {
    // A copy, so the new seed set below does not reach the shared sample.
    Options o = get("top.mp4").options;
    const std::string again = (dir_ / "again.mp4").string();
    std::string error;
    ASSERT_TRUE(generateRecording(again, o, nullptr, &error)) << error;
    EXPECT_TRUE(readFile(again) == readFile(get("top.mp4").path));
    const std::string hevcAgain = (dir_ / "again-hevc.mp4").string();
    ASSERT_TRUE(generateRecording(hevcAgain, get("hevc.mp4").options, nullptr, &error)) << error;
    EXPECT_TRUE(readFile(hevcAgain) == readFile(get("hevc.mp4").path));

    o.seed = 4;
    Truth other;
    // Writes over "again.mp4", which is fine because its comparison with the sample is done by
    // now.
    ASSERT_TRUE(generateRecording(again, o, &other, &error)) << error;
    // The last sentence is compared because the drive has had its whole length to differ by then,
    // while the first points have no fix yet.
    EXPECT_NE(other.drive.points.back().sentence,
              get("top.mp4").truth.drive.points.back().sentence);
}

TEST_F(SampleRecording, RejectsImpossibleOptions) {
    Options o;
    // An odd width has to be refused, with a message that says why.
    o.width = 641;
    std::string error;
    EXPECT_FALSE(generateRecording((dir_ / "odd.mp4").string(), o, nullptr, &error));
    EXPECT_FALSE(error.empty());
    // Back to the defaults, so that the missing folder is the only reason left to fail.
    o = Options{};
    EXPECT_FALSE(generateRecording((dir_ / "missing-dir" / "x.mp4").string(), o, nullptr, &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST_F(SampleRecording, CommandLine) {
    const std::string exe = binDir() + "/korvane-sample-recording";
    int status = -1;
    const std::string help = runAndRead("'" + exe + "' --help", &status);
    EXPECT_EQ(status, 0);
    for (const char* option : {"--format", "--boxes", "--broken", "--json-truth", "--demo",
                               "--tone", "--impact", "--sound", "--sample-rate"})
        EXPECT_NE(help.find(option), std::string::npos) << option;

    runAndRead("'" + exe + "' --format avi x.mp4 2>/dev/null", &status);
    // Exit code 2 stands for wrong usage. The three calls cover an unknown format, a missing
    // output file and a sample rate that is not offered.
    EXPECT_EQ(status, 2);
    runAndRead("'" + exe + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 2);
    runAndRead("'" + exe + "' --sample-rate 32000 x.mov 2>/dev/null", &status);
    EXPECT_EQ(status, 2);

    const std::string out = (dir_ / "cli.mov").string(), json = (dir_ / "cli.json").string();
    // One second at 10 pictures a second makes 10 frames, the number that the packet count, the
    // JSON and the count of sentences below must all show.
    runAndRead("'" + exe +
                   "' --format mov --seconds 1 --fps 10 --channel rear --sound adpcm "
                   "--sample-rate 11025 --json-truth '" +
                   json + "' '" + out + "'",
               &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(kv::testing::countVideoPackets(out), 10);
    const auto text = readFile(json);
    const std::string s(text.begin(), text.end());
    // The search includes the spacing and the comma after the number, so a change in how the JSON
    // is laid out fails here too. The comma also keeps 10 from matching 100.
    EXPECT_NE(s.find("\"frameCount\": 10,"), std::string::npos);
    EXPECT_NE(s.find("\"channel\": \"rear\""), std::string::npos);
    EXPECT_NE(s.find("\"sound\": \"adpcm\""), std::string::npos);
    EXPECT_NE(s.find("\"sampleRate\": 11025"), std::string::npos);
    EXPECT_EQ(audioCodecOf(out), AV_CODEC_ID_ADPCM_IMA_QT);
    // Each sentence starts with '$', so counting that character counts sentences, as long as no
    // other JSON field contains one.
    EXPECT_EQ(std::count(s.begin(), s.end(), '$'), 10); // one sentence per frame
}

// The channel option must change the picture, not just the name: front is sky and road, rear
// warm stripes, so the mean red-minus-blue of the first frame has opposite signs.
TEST_F(SampleRecording, FrontAndRearLookDifferent) {
    std::map<std::string, double> warmth;
    for (const char* name : {"top.mp4", "udta.mov"}) {
        kv::testing::forEachScaledFrame(
            get(name).path, {{320, 180}},
            [&](int frame, int w, int h, const uint8_t* bgra, int stride) {
                // Only the first frame is measured; the helper still decodes the rest of the file.
                if (frame != 0) return;
                double sum = 0;
                // Starts a fifth of the way down, at row 36 of 180, which leaves 144 rows. Pixels
                // are BGRA, so offset 2 is red and offset 0 blue; the bytes are widened to int, so
                // the difference can be negative.
                for (int y = h / 5; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        sum += bgra[y * stride + x * 4 + 2] - bgra[y * stride + x * 4];
                // Divides by the pixels actually summed, 320 * 144 = 46080, so the result is a
                // mean in steps of the 0 to 255 scale.
                warmth[name] = sum / (w * (h - h / 5));
            });
    }
    // If no picture was decoded, operator[] gives 0 for the missing name, and 0 fails both limits.
    EXPECT_LT(warmth["top.mp4"], -10);
    EXPECT_GT(warmth["udta.mov"], 40);
}
