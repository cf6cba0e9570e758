// Repair: both broken kinds rebuilt with every whole frame, in order, with the tone; camera
// boxes carried over; references that do not fit and files with nothing in them refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "metadata/recording.h"
#include "repair/repair.h"
#include "repair/repair_file.h"
#include "tests/tools/media_helpers.h"
#include "tools/framecode/framecode.h"
#include "tools/sample-recording/sample_recording.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using kv::repair::Result;
using kv::repair::Status;
using namespace kv::samplerec;

namespace {

// The tests share one folder and the recordings in it. Since get() hands the same path to
// whichever test asks next, a test must leave those files unchanged and write its outputs under
// names that get() does not use. The refusal and cancel tests compare the broken file's bytes
// before and after for the same reason.
class Repair : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps two runs at the same time from reading or deleting each
        // other's recordings.
        dir_ = fs::temp_directory_path() / ("kv-repair-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        av_log_set_level(AV_LOG_QUIET); // encoder statistics and the sizing decodes are noise
    }
    static void TearDownTestSuite() {
        // With an error code passed, remove_all reports a failed removal here instead of throwing
        // out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Recordings made on first use. The reference and the broken files are different drives
    // (seeds) of the same camera set-up; "intact" is the broken file before the cut.
    static std::string get(const std::string& name) {
        // The name is the whole cache key: a file that exists is returned without a look at its
        // content or options. A new kind of recording therefore needs a name of its own as well as
        // a branch below.
        const fs::path path = dir_ / name;
        if (fs::exists(path)) return path.string();
        // A name that matches no branch gives a complete three-second recording with seed 2.
        // "intact.mp4" relies on this: it shares seed and length with "nomoov.mp4" and
        // "truncated.mp4", so its packets can stand for what those files held.
        Options o;
        o.seconds = 3;
        o.seed = 2;
        if (name == "reference.mp4") o.seed = 1;
        if (name == "nomoov.mp4") o.broken = Broken::NoMoov;
        if (name == "truncated.mp4") o.broken = Broken::Truncated;
        // The comma operator puts the three assignments under the one condition. A semicolon in
        // place of the first comma would give every recording the small height and the short
        // length.
        if (name == "small.mp4") o.width = 320, o.height = 180, o.seconds = 1;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It covers "rear.mov", "rear-intact.mov" and "rear-truncated.mov"; the lines below
        // then set apart the first by its seed and the last by its cut.
        if (name.rfind("rear", 0) == 0) o.format = Container::Mov, o.front = false;
        if (name == "rear.mov") o.seed = 5;
        if (name == "rear-truncated.mov") o.broken = Broken::Truncated;
        std::string error;
        // A failed generation is recorded as a test failure but does not stop the caller, which
        // still gets the path and goes on to fail on the file itself.
        EXPECT_TRUE(generateRecording(path.string(), o, nullptr, &error)) << name << ": " << error;
        return path.string();
    }
    static fs::path dir_;
};
fs::path Repair::dir_;

// Whole video and audio packets of `intact` that lie inside its first `bytes` bytes.
std::pair<int, int> packetsWithin(const std::string& intact, uint64_t bytes) {
    AVFormatContext* in = nullptr;
    // A failed open leaves nothing to free. The -1 counts then trip the caller's check for more
    // than ten video packets instead of passing as an empty recording.
    if (avformat_open_input(&in, intact.c_str(), nullptr, nullptr) < 0) return {-1, -1};
    AVPacket* pkt = av_packet_alloc();
    int video = 0, audio = 0;
    while (av_read_frame(in, pkt) >= 0) {
        // A packet counts when its last byte is inside the limit: one at 900 with 100 bytes counts
        // for a limit of 1000 but not for 999. The position is tested for a negative value first,
        // because FFmpeg uses -1 for unknown and the unsigned cast would turn that into a huge
        // number. Streams that are not video are counted as audio.
        if (pkt->pos >= 0 && uint64_t(pkt->pos) + uint64_t(pkt->size) <= bytes)
            ++(in->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? video
                                                                                          : audio);
        // av_read_frame hands over a new reference each time, so the packet is released before the
        // next read, also when it was not counted.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    return {video, audio};
}

int run(const std::string& command, std::string* err = nullptr) {
    // One file a process: the suite's tests run side by side.
    const std::string errFile =
        (fs::temp_directory_path() / ("kv-repair-stderr-" + std::to_string(getpid()))).string();
    const int rc = std::system((command + " 2>'" + errFile + "'").c_str());
    if (err) {
        std::ifstream in(errFile);
        err->assign(std::istreambuf_iterator<char>(in), {});
    }
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Where and how long each packet of one kind of `path` is, in file order.
std::vector<std::pair<uint64_t, uint64_t>> packetPlaces(const std::string& path, AVMediaType kind) {
    std::vector<std::pair<uint64_t, uint64_t>> places;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return places;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        if (in->streams[pkt->stream_index]->codecpar->codec_type == kind && pkt->pos >= 0)
            places.emplace_back(uint64_t(pkt->pos), uint64_t(pkt->size));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    std::sort(places.begin(), places.end());
    return places;
}

// The first `length` bytes of `from` as `name` in the suite's folder, zeros from `zerosFrom` on
// (0: none).
std::string cutCopy(const std::string& from, const std::string& name, uint64_t length,
                    uint64_t zerosFrom) {
    std::vector<uint8_t> bytes = kv::testing::readFile(from);
    bytes.resize(length);
    if (zerosFrom) std::fill(bytes.begin() + zerosFrom, bytes.end(), 0);
    const fs::path path =
        fs::temp_directory_path() / ("kv-repair-" + std::to_string(getpid())) / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

// What FFmpeg's own tool reports decoding the whole file: empty for a clean decode.
std::string decodeErrors(const std::string& path) {
    std::string err;
    run("ffmpeg -nostdin -v error -i '" + path + "' -f null - >/dev/null", &err);
    return err;
}

std::string repairTool() {
    const char* dir = std::getenv("KV_BIN_DIR");
    return std::string(dir ? dir : ".") + "/korvane-repair";
}

// Files in a folder other than the given ones: what a failed repair must not leave behind.
std::vector<std::string> strayFiles(const fs::path& dir, std::vector<std::string> known) {
    std::vector<std::string> stray;
    // The listing is not recursive, but it does include folders. A test that expects no output
    // simply leaves the output's name out of the known list, and the output then counts as stray
    // too.
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) stray.push_back(name);
    }
    return stray;
}

} // namespace

TEST_F(Repair, BothBrokenKindsComeBackWithEveryWholeFrameInOrderAndTheTone) {
    // A cut inside an audio sample: once the rest of that sample was kept with it, and the
    // output's sound did not decode.
    const std::string intact = get("intact.mp4");
    const auto audio = packetPlaces(intact, AVMEDIA_TYPE_AUDIO);
    const auto [midPos, midSize] = audio[audio.size() * 6 / 10];
    const uint64_t midAudio = midPos + midSize / 2;
    const std::string cutInAudio = cutCopy(intact, "cut-in-audio.mp4", midAudio, 0);
    // A power cut while the card flushed: the last 4 KiB of a file without index are zeros.
    // Once the picture running into them was kept and decoded with errors.
    const uint64_t nomoovSize = fs::file_size(get("nomoov.mp4"));
    const std::string zeroTail =
        cutCopy(get("nomoov.mp4"), "zero-tail.mp4", nomoovSize, nomoovSize - 4096);
    struct Case {
        std::string reference, broken, intact;
        uint64_t surviving; // the broken file's bytes that hold media data as recorded
        bool cut;
    };
    for (const Case& c : {Case{"reference.mp4", "nomoov.mp4", "intact.mp4", 0, false},
                          Case{"reference.mp4", "truncated.mp4", "intact.mp4", 0, true},
                          Case{"rear.mov", "rear-truncated.mov", "rear-intact.mov", 0, true},
                          Case{"reference.mp4", cutInAudio, "intact.mp4", midAudio, true},
                          Case{"reference.mp4", zeroTail, "intact.mp4", nomoovSize - 4096, true}}) {
        SCOPED_TRACE(c.broken);
        const std::string broken =
            c.broken.find('/') == std::string::npos ? get(c.broken) : c.broken;
        const auto [videoHeld, audioHeld] =
            packetsWithin(get(c.intact), c.surviving ? c.surviving : fs::file_size(broken));
        ASSERT_GT(videoHeld, 10);
        const std::string out =
            (dir_ / ("repaired-" + fs::path(c.broken).filename().string())).string();
        std::vector<double> progress;
        const Result r = kv::repair::repairRecording(get(c.reference), broken, out, [&](double f) {
            progress.push_back(f);
            return true;
        });
        ASSERT_EQ(r.status, Status::Ok) << r.error;
        // An ordinary new file, not the temporary file's private mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(fs::status(out).permissions(), fs::perms(0666 & ~mask));
        EXPECT_EQ(r.videoFrames, videoHeld);
        EXPECT_EQ(r.audioFrames, audioHeld);
        EXPECT_EQ(r.droppedTail, c.cut);
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);

        // The camera's own reader counts the frames; every picture shows its own index.
        kv::RecordingMetadata meta;
        meta.read(out);
        EXPECT_EQ(meta.frameCount, videoHeld);
        int expected = 0;
        const int decoded = kv::testing::forEachScaledFrame(
            out, {{640, 360}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
                const int index = kv::framecode::decodeFrameIndex(bgra, w, h, stride);
                if (index != expected)
                    ADD_FAILURE() << "picture " << expected << " shows " << index;
                ++expected;
            });
        EXPECT_EQ(decoded, videoHeld);

        int rate = 0;
        const std::vector<float> pcm = kv::testing::decodeAudio(out, &rate);
        ASSERT_EQ(rate, 48000);
        ASSERT_GT(pcm.size(), 4096u + 2048u + 48000u);
        const size_t begin = 4096, end = pcm.size() - 2048;
        double energy = 0;
        int crossings = 0;
        for (size_t i = begin; i < end; ++i) {
            energy += double(pcm[i]) * pcm[i];
            crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
        }
        EXPECT_NEAR(std::sqrt(energy / double(end - begin)), 0.25 / std::sqrt(2.0), 0.01);
        EXPECT_NEAR(crossings / 2.0 / (double(end - begin) / rate), 1000, 10);
        EXPECT_EQ(decodeErrors(out), "");
    }
}

TEST_F(Repair, CameraBoxesLeftInTheBrokenFileAreKept) {
    // A power cut after the camera wrote its boxes ahead of the media data: ftyp, the camera
    // boxes of a good file, then the cut media data.
    const auto good = kv::testing::readFile(get("intact.mp4"));
    const auto tree = kv::testing::boxTree(good);
    std::vector<uint8_t> bytes;
    uint64_t mediaFrom = 0;
    // This pass copies the file type box and finds where the media part starts. The camera boxes
    // wait for a second pass, so they land behind ftyp wherever the good file has them. The copy
    // of ftyp starts at the file's first byte, so it needs ftyp to be the first box. For the media
    // part the first "free" or "mdat" wins, with 0 meaning none found yet.
    for (const auto& box : tree) {
        if (box.type == "ftyp") bytes.insert(bytes.end(), good.begin(), good.begin() + box.size);
        if (box.type == "free" || box.type == "mdat")
            mediaFrom = mediaFrom ? mediaFrom : box.offset;
    }
    for (const auto& box : tree)
        if (box.type == "GPSR" || box.type == "SENS" || box.type == "TIME" || box.type == "MD5J")
            bytes.insert(bytes.end(), good.begin() + box.offset,
                         good.begin() + box.offset + box.size);
    ASSERT_GT(mediaFrom, 0u);
    // The end is measured on the whole good file, not on the media part: with 1,000,000 bytes the
    // copy stops at byte 600,000. The media part has to start before that point for the range to
    // be valid.
    bytes.insert(bytes.end(), good.begin() + mediaFrom, good.begin() + (good.size() * 6 / 10));
    const fs::path broken = dir_ / "boxes-first.mp4";
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before the repair opens it.
    std::ofstream(broken, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    const std::string out = (dir_ / "repaired-boxes.mp4").string();
    const Result r = kv::repair::repairRecording(get("reference.mp4"), broken.string(), out);
    ASSERT_EQ(r.status, Status::Ok) << r.error;
    EXPECT_EQ(r.cameraBoxes, 3); // the signature is not carried: it vouched for other bytes
    kv::RecordingMetadata repaired, original;
    repaired.read(out);
    original.read(get("intact.mp4"));
    EXPECT_EQ(repaired.frameCount, r.videoFrames);
    EXPECT_EQ(repaired.gpsData, original.gpsData);
    EXPECT_EQ(repaired.sensorData, original.sensorData);
    EXPECT_EQ(repaired.trackPointCount, original.trackPointCount);
    const auto outTree = kv::testing::types(kv::testing::boxTree(kv::testing::readFile(out)));
    EXPECT_EQ(std::count(outTree.begin(), outTree.end(), "MD5J"), 0);
}

// Hashes of every picture of a file, in order, to compare a rebuilt file with its original.
std::vector<size_t> pictureHashes(const std::string& path) {
    std::vector<size_t> hashes;
    kv::testing::forEachScaledFrame(
        path, {{320, 180}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
            hashes.push_back(std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(bgra), size_t(stride) * h)));
            (void)w;
        });
    return hashes;
}

TEST_F(Repair, AnotherMuxersRecordingComesBackPictureByPictureCutAtItsIndexOrInside) {
    // A mono 1000 Hz tone at 128 kbit/s: audio bytes read as a picture once split a sound
    // sample at 267 of its 304 bytes, and the repair wrote a file that decoded with errors.
    const std::string original = (dir_ / "ffmpeg-made.mp4").string();
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=30 -f lavfi "
                  "-i sine=frequency=1000:sample_rate=48000 -t 4 -ac 1 -c:a aac -b:a 128k "
                  "-c:v libx264 -bf 0 -pix_fmt yuv420p '" +
                  original + "'"),
              0);
    const auto bytes = kv::testing::readFile(original);
    uint64_t index = 0;
    for (const auto& box : kv::testing::boxTree(bytes))
        if (box.type == "moov") index = box.offset;
    ASSERT_GT(index, bytes.size() / 2);
    const std::vector<size_t> originalPictures = pictureHashes(original);
    for (const uint64_t cut : {index, uint64_t(bytes.size()) * 6 / 10}) {
        SCOPED_TRACE(cut);
        const std::string broken = cutCopy(original, "ffmpeg-made-cut.mp4", cut, 0);
        const std::string out = (dir_ / "ffmpeg-made-repaired.mp4").string();
        const Result r = kv::repair::repairRecording(original, broken, out);
        ASSERT_EQ(r.status, Status::Ok) << r.error;
        EXPECT_EQ(r.incomplete, "");
        const auto [videoHeld, audioHeld] = packetsWithin(original, cut);
        EXPECT_EQ(r.videoFrames, videoHeld);
        EXPECT_EQ(r.audioFrames, audioHeld);
        std::vector<size_t> pictures = pictureHashes(out);
        ASSERT_EQ(pictures.size(), size_t(videoHeld));
        EXPECT_TRUE(std::equal(pictures.begin(), pictures.end(), originalPictures.begin()));
        EXPECT_EQ(decodeErrors(out), "");
    }
    // A sound the repair cannot take apart is named, in the result, the message and the exit
    // status; the pictures still come back.
    const std::string alac = (dir_ / "alac.mov").string();
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x180:rate=30 -f lavfi "
                  "-i sine=frequency=1000:sample_rate=48000 -t 2 -c:a alac -c:v libx264 -bf 0 "
                  "-pix_fmt yuv420p '" +
                  alac + "'"),
              0);
    uint64_t alacIndex = 0;
    for (const auto& box : kv::testing::boxTree(kv::testing::readFile(alac)))
        if (box.type == "moov") alacIndex = box.offset;
    const std::string alacBroken = cutCopy(alac, "alac-cut.mov", alacIndex, 0);
    const std::string out = (dir_ / "alac-repaired.mov").string();
    const Result r = kv::repair::repairRecording(alac, alacBroken, out);
    ASSERT_EQ(r.status, Status::Ok) << r.error;
    EXPECT_NE(r.incomplete.find("ALAC"), std::string::npos) << r.incomplete;
    EXPECT_EQ(r.videoFrames, packetsWithin(alac, alacIndex).first);
    EXPECT_EQ(decodeErrors(out), "");
    std::string err;
    EXPECT_EQ(run("'" + repairTool() + "' --quiet '" + alac + "' '" + alacBroken + "' '" + out +
                      "' >/dev/null",
                  &err),
              5);
    EXPECT_NE(err.find("ALAC"), std::string::npos) << err;
    // Repaired in place, the viewer's way, the note comes along for the user.
    const kv::repair::RepairFileResult inPlace = kv::repair::repairFile(alacBroken, alac);
    ASSERT_TRUE(inPlace.ok) << inPlace.error;
    EXPECT_NE(inPlace.incomplete.find("ALAC"), std::string::npos) << inPlace.incomplete;
}

TEST_F(Repair, EverySoundKindComesBackWithEveryPictureCutAtTheIndexOrInside) {
    // PCM once invented a picture and garbled the video; IMA ADPCM, MP3 and 8 kHz PCM were
    // dropped without a word.
    struct Kind {
        Sound sound;
        Container format;
        int rate;
    };
    for (const Kind& k :
         {Kind{Sound::Pcm, Container::Mov, 48000}, Kind{Sound::Pcm, Container::Mov, 8000},
          Kind{Sound::AdpcmIma, Container::Mov, 48000}, Kind{Sound::Mp3, Container::Mp4, 48000},
          Kind{Sound::Mp3, Container::Mov, 16000}}) {
        const std::string name = std::string(soundName(k.sound)) + "-" + std::to_string(k.rate) +
                                 (k.format == Container::Mov ? ".mov" : ".mp4");
        SCOPED_TRACE(name);
        Options o;
        o.seconds = 2;
        o.sound = k.sound;
        o.format = k.format;
        o.sampleRate = k.rate;
        const std::string reference = (dir_ / ("reference-" + name)).string();
        const std::string intact = (dir_ / ("intact-" + name)).string();
        std::string error;
        o.seed = 1;
        ASSERT_TRUE(generateRecording(reference, o, nullptr, &error)) << error;
        o.seed = 2;
        ASSERT_TRUE(generateRecording(intact, o, nullptr, &error)) << error;
        uint64_t mdatFrom = 0, mdatEnd = 0;
        for (const auto& box : kv::testing::boxTree(kv::testing::readFile(intact)))
            if (box.type == "mdat") mdatFrom = box.offset, mdatEnd = box.offset + box.size;
        auto places = packetPlaces(intact, AVMEDIA_TYPE_AUDIO);
        for (const auto& p : packetPlaces(intact, AVMEDIA_TYPE_VIDEO))
            places.push_back(p);
        for (const uint64_t cut : {mdatEnd, mdatFrom + (mdatEnd - mdatFrom) * 6 / 10}) {
            SCOPED_TRACE(cut);
            const std::string broken = cutCopy(intact, "broken-" + name, cut, 0);
            const std::string out = (dir_ / ("repaired-" + name)).string();
            const Result r = kv::repair::repairRecording(reference, broken, out);
            ASSERT_EQ(r.status, Status::Ok) << r.error;
            EXPECT_EQ(r.incomplete, "");
            const auto [videoHeld, audioHeld] = packetsWithin(intact, cut);
            EXPECT_EQ(r.videoFrames, videoHeld);
            EXPECT_EQ(r.audioFrames, audioHeld);
            // Cut short only when the cut fell inside a sample.
            const bool inside = std::any_of(places.begin(), places.end(), [&](const auto& p) {
                return p.first < cut && p.first + p.second > cut;
            });
            EXPECT_EQ(r.droppedTail, inside);
            int expected = 0;
            kv::testing::forEachScaledFrame(
                out, {{640, 360}}, [&](int, int w, int h, const uint8_t* bgra, int stride) {
                    const int index = kv::framecode::decodeFrameIndex(bgra, w, h, stride);
                    if (index != expected)
                        ADD_FAILURE() << "picture " << expected << " shows " << index;
                    ++expected;
                });
            EXPECT_EQ(expected, videoHeld);
            int rate = 0;
            const std::vector<float> pcm = kv::testing::decodeAudio(out, &rate);
            EXPECT_EQ(rate, k.rate);
            // The tone, away from the coders' silent starts and the cut.
            ASSERT_GT(pcm.size(), size_t(rate) / 2);
            const size_t begin = pcm.size() / 4, end = pcm.size() * 3 / 4;
            int crossings = 0;
            for (size_t i = begin + 1; i < end; ++i)
                crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
            EXPECT_NEAR(crossings / 2.0 / (double(end - begin) / rate), 1000, 20);
            EXPECT_EQ(decodeErrors(out), "");
        }
    }
}

TEST_F(Repair, DamageInsideTheMediaDataStopsTheRepairBeforeTheFirstPictureThatDoesNotDecode) {
    // Junk over the middle fifth of a file without index: what follows it is not given back
    // half decodable, and the result says how far the repair got.
    const fs::path damagedPath = dir_ / "damaged-full.mp4";
    Options o;
    o.seconds = 3;
    o.seed = 2;
    o.broken = Broken::Damaged;
    std::string error;
    ASSERT_TRUE(generateRecording(damagedPath.string(), o, nullptr, &error)) << error;
    uint64_t mdatEnd = 0, junkFrom = 0;
    for (const auto& box : kv::testing::boxTree(kv::testing::readFile(damagedPath)))
        if (box.type == "mdat") {
            mdatEnd = box.offset + box.size;
            junkFrom = box.offset + 16 + (box.size - 16) * 2 / 5; // as the generator damages it
        }
    const std::string broken = cutCopy(damagedPath.string(), "damaged.mp4", mdatEnd, 0);
    const std::string out = (dir_ / "damaged-repaired.mp4").string();
    const Result r = kv::repair::repairRecording(get("reference.mp4"), broken, out);
    ASSERT_EQ(r.status, Status::Ok) << r.error;
    EXPECT_EQ(kv::repair::exitStatus(r), 5);
    EXPECT_NE(r.incomplete.find("does not decode"), std::string::npos) << r.incomplete;
    EXPECT_EQ(r.videoFrames, packetsWithin(get("intact.mp4"), junkFrom).first);
    EXPECT_NE(r.incomplete.find(std::to_string(r.videoFrames) + " pictures"), std::string::npos);
    EXPECT_EQ(decodeErrors(out), "");
    std::string err;
    EXPECT_EQ(run("'" + repairTool() + "' --quiet '" + get("reference.mp4") + "' '" + broken +
                      "' '" + out + "' >/dev/null",
                  &err),
              5);
    EXPECT_NE(err.find("repaired in part"), std::string::npos) << err;
}

TEST_F(Repair, RefusalsSayWhyAndLeaveNothingBehind) {
    const fs::path folder = dir_ / "refusals";
    fs::create_directories(folder);
    const std::string mpeg4 = (folder / "mpeg4.mp4").string();
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=30 -t 1 "
                  "-c:v mpeg4 '" +
                  mpeg4 + "'"),
              0);
    const std::string junk = (folder / "junk.mp4").string();
    {
        std::ofstream f(junk, std::ios::binary);
        for (int i = 0; i < 20000; ++i)
            f.put(static_cast<char>((i * 7919) >> 3));
    }
    struct Case {
        std::string reference, broken;
        Status status;
        const char* says;
    };
    // Pictures stored out of display order, as FFmpeg's x264 writes by default.
    const std::string bframes = (folder / "bframes.mp4").string();
    ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=30 -t 1 "
                  "-c:v libx264 -pix_fmt yuv420p '" +
                  bframes + "'"),
              0);
    // A reference whose video time scale is 0: once rebuilt as 120 pictures over 61,440 s.
    const std::string zeroScale = (folder / "zero-scale.mp4").string();
    {
        auto bytes = kv::testing::readFile(get("reference.mp4"));
        for (const auto& top : kv::testing::boxTree(bytes))
            for (const auto& trak : top.children)
                if (const auto* mdia = trak.child("mdia"))
                    if (const auto* hdlr = mdia->child("hdlr");
                        hdlr &&
                        std::string(hdlr->head.begin() + 8, hdlr->head.begin() + 12) == "vide")
                        std::fill_n(bytes.begin() + mdia->child("mdhd")->offset + 8 + 12, 4, 0);
        std::ofstream(zeroScale, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string nomoov = get("nomoov.mp4");
    for (const Case& c :
         {Case{get("small.mp4"), nomoov, Status::Mismatch, "do not fit the reference"},
          Case{bframes, nomoov, Status::BadReference, "out of display order"},
          Case{zeroScale, nomoov, Status::BadReference, "timing cannot describe a recording"},
          Case{mpeg4, nomoov, Status::BadReference, "not H.264"},
          Case{nomoov, nomoov, Status::BadReference, "not a playable recording"},
          Case{get("reference.mp4"), junk, Status::NothingRecovered, "no media data"},
          Case{get("reference.mp4"), (folder / "missing.mp4").string(), Status::ReadFailed,
               "cannot read"},
          Case{get("reference.mp4"), folder.string(), Status::ReadFailed, "cannot read"}}) {
        SCOPED_TRACE(c.says);
        const std::string out = (folder / "out.mp4").string();
        const Result r = kv::repair::repairRecording(c.reference, c.broken, out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(kv::repair::exitStatus(r), 3 + (c.status == Status::NothingRecovered) -
                                                 2 * (c.status == Status::ReadFailed));
        EXPECT_EQ(strayFiles(folder, {"mpeg4.mp4", "junk.mp4", "bframes.mp4", "zero-scale.mp4"}),
                  std::vector<std::string>{});
    }
    // Writing over the broken file itself is refused and leaves it as it was.
    const auto before = kv::testing::readFile(nomoov);
    EXPECT_EQ(kv::repair::repairRecording(get("reference.mp4"), nomoov, nomoov).status,
              Status::WriteFailed);
    EXPECT_TRUE(kv::testing::readFile(nomoov) == before);
}

TEST_F(Repair, CancelAtAnyProgressPointLeavesNothingAndTheFilesAsTheyWere) {
    const fs::path folder = dir_ / "cancel";
    fs::create_directories(folder);
    const std::string broken = get("truncated.mp4");
    const auto brokenBefore = kv::testing::readFile(broken);
    const std::string out = (folder / "out.mp4").string();
    // At the first point, in the walk's end, while writing, and the last one before the rename.
    struct Case {
        const char* what;
        std::function<bool(double)> stopAt;
    };
    // The second and third entries differ at exactly 0.3: "walked" stops there, while "writing"
    // lets that report pass and stops at the next higher one.
    for (const Case& c : {Case{"start", [](double f) { return f == 0; }},
                          Case{"walked", [](double f) { return f >= 0.3; }},
                          Case{"writing", [](double f) { return f > 0.3; }},
                          Case{"before the rename", [](double f) { return f >= 0.99; }}}) {
        SCOPED_TRACE(c.what);
        // Each stopping point is tried with no output in place and with an older one, because a
        // cancelled repair must neither create the file nor touch the one already there.
        for (const bool outputThere : {false, true}) {
            if (outputThere) {
                std::ofstream(out, std::ios::binary) << "an earlier output";
            } else {
                fs::remove(out);
            }
            std::vector<double> told;
            const Result r =
                kv::repair::repairRecording(get("reference.mp4"), broken, out, [&](double f) {
                    told.push_back(f);
                    return !c.stopAt(f);
                });
            EXPECT_EQ(r.status, Status::Cancelled) << r.error;
            EXPECT_EQ(r.videoFrames, 0);
            ASSERT_FALSE(told.empty());
            EXPECT_TRUE(c.stopAt(told.back())); // stopped at the first point asked
            // Exactly one report satisfies the condition, so the callback is not asked again after
            // it has returned false.
            EXPECT_EQ(std::count_if(told.begin(), told.end(), c.stopAt), 1);
            if (outputThere) {
                EXPECT_EQ(strayFiles(folder, {"out.mp4"}), std::vector<std::string>{});
                std::ifstream in(out, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier output");
            } else {
                // With an empty known list even "out.mp4" itself would count as stray.
                EXPECT_EQ(strayFiles(folder, {}), std::vector<std::string>{});
            }
            EXPECT_TRUE(kv::testing::readFile(broken) == brokenBefore);
        }
    }
    // 130 is the shell's usual status for a program ended by Ctrl+C: 128 plus signal number 2.
    EXPECT_EQ(kv::repair::exitStatus(Status::Cancelled), 130);
}

TEST_F(Repair, CommandLineExitStatusTellsTheOutcome) {
    const std::string tool = repairTool();
    const std::string out = (dir_ / "cli.mp4").string();
    std::string err;
    EXPECT_EQ(run("'" + tool + "' --quiet '" + get("reference.mp4") + "' '" + get("truncated.mp4") +
                  "' '" + out + "' >/dev/null"),
              0);
    // The tool's output is held to the same count as the library's: the whole video packets that
    // fit in the truncated file's length.
    EXPECT_EQ(kv::testing::countVideoPackets(out),
              packetsWithin(get("intact.mp4"), fs::file_size(get("truncated.mp4"))).first);
    // Standard output is thrown away while run() captures standard error, so the reason has to
    // appear on standard error.
    EXPECT_EQ(run("'" + tool + "' '" + get("small.mp4") + "' '" + get("nomoov.mp4") + "' '" + out +
                      "' >/dev/null",
                  &err),
              3);
    EXPECT_NE(err.find("do not fit the reference"), std::string::npos) << err;
    // Two arguments instead of the three paths end with status 2, apart from the 3 of a refused
    // repair.
    EXPECT_EQ(run("'" + tool + "' only-two.mp4 args.mp4 >/dev/null"), 2);
}
