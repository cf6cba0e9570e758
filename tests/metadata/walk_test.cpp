// The container walk over byte fixtures: frame count, camera boxes, where the walk stops.
#include "boxes.h"

#include "metadata/byte_source.h"
#include "metadata/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kv {
namespace {

using namespace kv::test;

// The two sentences differ in speed, 12.5 and 13.0 knots, so a test can tell from the speed which
// record it got.
const char* const kFix = "$GPRMC,101530,A,5130.1200,N,00007.5000,W,12.5,90.0,180326,,,A*6C";
const char* const kFix2 = "$GPRMC,101531,A,5130.1300,N,00007.5100,W,13.0,91.0,180326,,,A*6D";

// Each call fills a new record, because one that already holds camera data would not be walked
// again.
RecordingMetadata walk(const Bytes& file) {
    MemorySource source(file.data(), file.size());
    RecordingMetadata m;
    m.read(source);
    return m;
}

// A source that counts reads, to prove a filled record does not touch the file again.
class CountingSource : public ByteSource {
public:
    // Only a pointer and a length are passed on, so the tests keep the bytes in a variable that
    // lives as long as the source.
    explicit CountingSource(const Bytes& b) : inner_(b.data(), b.size()) {}
    std::uint64_t size() const override { return inner_.size(); }
    // Counts calls, not bytes, and counts them even when nothing is delivered. Asking for the size
    // is not counted.
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override {
        ++reads;
        return inner_.read(offset, out, n);
    }
    int reads = 0;

private:
    MemorySource inner_;
};

// A whole recording with the camera boxes inside moov/udta: 90 video frames, a sound track after
// them, two fixes and two acceleration samples. Several tests below rely on these numbers.
Bytes isoRecording() {
    return concat(
        {box("ftyp", Bytes(16, 'i')), box("mdat", Bytes(300, 0xAA)),
         box("moov",
             concat({box("mvhd", Bytes(100, 0)), trak("", "vide", 90), trak("", "soun", 200),
                     box("udta",
                         concat({box("TIME", Bytes(8, 1)), box("GPSR", gpsPayload({kFix, kFix2})),
                                 box("SENS", concat({accelRecord(0.5f, -1.0f, 0.25f),
                                                     accelRecord(1, 2, 3)}))}))}))});
}

TEST(ContainerWalk, IsoFileYieldsVideoFrameCountTrackAndSamples) {
    const RecordingMetadata m = walk(isoRecording());
    EXPECT_EQ(m.frameCount, 90); // the audio track's 200 samples come later and must not win
    ASSERT_EQ(m.trackPointCount, 2u);
    ASSERT_EQ(m.trackPoints().size(), 2u);
    EXPECT_EQ(m.gpsDataSize, std::int32_t(m.gpsData.size()));
    EXPECT_EQ(m.trackPoints()[1].speedKnots, 13.0);
    EXPECT_EQ(m.sampleCount(), 2);
    // Two samples of 24 bytes each.
    EXPECT_EQ(m.sensorDataSize, 48);
    const AccelSample s = m.sample(0);
    EXPECT_EQ(s.x, 0.5f);
    EXPECT_EQ(s.y, -1.0f);
    EXPECT_EQ(s.z, 0.25f);
    EXPECT_EQ(m.sample(1).z, 3.0f);
    EXPECT_EQ(m.sample(2).x, 0.0f); // out of range selects nothing
}

// The video track sits between two sound tracks, so a flag that is lost at the data handler, or
// carried over to the next track, would give a count other than 75.
TEST(ContainerWalk, QuickTimeDataHandlerDoesNotDisturbTheVideoFlag) {
    // Media handler "mhlr"/"vide" in mdia, data handler "dhlr"/"alis" in minf.
    const Bytes file =
        concat({box("ftyp", Bytes(8, 'q')), box("wide"), box("mdat", Bytes(64, 1)),
                box("moov", concat({trak("mhlr", "soun", 500, true), trak("mhlr", "vide", 75, true),
                                    trak("mhlr", "soun", 300, true)}))});
    EXPECT_EQ(walk(file).frameCount, 75);
}

// The later count replaces the earlier one: neither 10, the first, nor 30, the sum, is right.
TEST(ContainerWalk, LastVideoTrackWins) {
    const Bytes file = box("moov", concat({trak("", "vide", 10), trak("", "vide", 20)}));
    EXPECT_EQ(walk(file).frameCount, 20);
}

TEST(ContainerWalk, CameraBoxesAtTopLevelAfterMoov) {
    const Bytes file = concat({box("moov", trak("", "vide", 5)), box("GPSR", gpsPayload({kFix})),
                               box("SENS", accelRecord(1, 1, 1)), box("MD5J", Bytes(32, 0))});
    const RecordingMetadata m = walk(file);
    EXPECT_EQ(m.frameCount, 5);
    EXPECT_EQ(m.trackPointCount, 1u);
    EXPECT_EQ(m.sampleCount(), 1);
}

// The wide form has 1 in the 32-bit length and the real length in the next eight bytes. The GPS
// box behind it is found only if that second length is used to step over the data.
TEST(ContainerWalk, WideMdatIsPassedOver) {
    const Bytes file = concat({box("ftyp", Bytes(8, 0)), box("mdat", Bytes(5000, 0x11), true),
                               box("GPSR", gpsPayload({kFix}))});
    EXPECT_EQ(walk(file).trackPointCount, 1u);
}

// Three fixes followed by one must leave one, not four. The count, the decoded points and the raw
// bytes all have to come from the second box.
TEST(ContainerWalk, SecondGpsrReplacesTheFirst) {
    const Bytes file =
        concat({box("GPSR", gpsPayload({kFix, kFix, kFix})), box("GPSR", gpsPayload({kFix2}))});
    const RecordingMetadata m = walk(file);
    ASSERT_EQ(m.trackPointCount, 1u);
    EXPECT_EQ(m.trackPoints().size(), 1u);
    EXPECT_EQ(m.trackPoints()[0].speedKnots, 13.0);
    EXPECT_EQ(m.gpsData, gpsPayload({kFix2}));
}

// Each case puts a track and samples behind something that must end the walk (or hide them).
TEST(ContainerWalk, BoxesBehindAStopAreNeverSeen) {
    // The same track and samples are used in each case, so anything found in them means that the
    // walk went too far.
    const Bytes camera =
        concat({box("GPSR", gpsPayload({kFix})), box("SENS", accelRecord(1, 2, 3))});
    struct Case {
        const char* name;
        Bytes file;
        std::int32_t frameCount;
    };
    // A header takes 8 bytes, or 16 in the wide form, so lengths of 4 and 12 cannot be right and
    // end the walk. The counts 42 and 7 show that what was read before the stop is kept. In the
    // last two cases the camera boxes are inside a box whose contents are not looked at.
    const Case cases[] = {
        {"meta in udta",
         concat({box("moov", concat({trak("", "vide", 42),
                                     box("udta", concat({box("meta", Bytes(20, 0)), camera}))}))}),
         42},
        {"length 0", concat({box("moov", trak("", "vide", 7)), rawHeader("free", 0), camera}), 7},
        {"length below header", concat({rawHeader("free", 4), camera}), 0},
        {"wide length below 16",
         concat({rawHeader("mdat", 1), Bytes{0, 0, 0, 0, 0, 0, 0, 12}, camera}), 0},
        {"unknown type", concat({box("ftyp"), box("abcd", Bytes(4, 0)), camera}), 0},
        {"type case matters", concat({box("MDAT", Bytes(4, 0)), camera}), 0},
        {"edts is not walked into", box("edts", camera), 0},
        {"dinf is not walked into", box("dinf", camera), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingMetadata m = walk(c.file);
        EXPECT_EQ(m.frameCount, c.frameCount);
        EXPECT_TRUE(m.gpsData.empty());
        EXPECT_EQ(m.trackPointCount, 0u);
        EXPECT_EQ(m.sampleCount(), 0);
    }
}

// A track as other muxers write it: a "tkhd" with its id (version 1 has 64-bit times before
// it), and boxes of their own around the sample table's.
Bytes otherTrak(std::string_view subtype, std::uint32_t id, std::uint32_t samples,
                const Bytes& stblBefore = {}, std::uint8_t tkhdVersion = 0) {
    Bytes tkhd = {tkhdVersion, 0, 0, 0};
    tkhd.insert(tkhd.end(), tkhdVersion == 1 ? 16 : 8, 0);
    putBe32(tkhd, id);
    tkhd.insert(tkhd.end(), 20, 0);
    return box(
        "trak",
        concat({box("tkhd", tkhd), box("edts", box("elst", Bytes(16, 0))),
                box("mdia",
                    concat({hdlr("", subtype),
                            box("minf", box("stbl", concat({stblBefore, stsz(samples),
                                                            box("stco", Bytes(8, 0)),
                                                            box("sgpd", Bytes(12, 0))})))}))}));
}

// One fragment: a "traf" per (track id, samples), each with its own boxes beside "trun".
Bytes fragment(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
    Bytes trafs;
    for (const auto& [id, samples] : runs) {
        Bytes tfhd(4, 0), trun(4, 0);
        putBe32(tfhd, id);
        putBe32(trun, samples);
        append(trafs, box("traf", concat({box("tfhd", tfhd), box("tfdt", Bytes(12, 0)),
                                          box("saiz", Bytes(9, 0)), box("trun", trun)})));
    }
    return concat(
        {box("moof", concat({box("mfhd", Bytes(8, 0)), trafs})), box("mdat", Bytes(40, 7))});
}

// B-frames give "ctts" before "stsz"; other muxers add their own boxes ("sdtp", "sgpd") inside
// the track. Those are passed over by their length; a length that leaves the sample table
// still ends the walk.
TEST(ContainerWalk, OtherMuxersBoxesInsideTheTrackArePassedOver) {
    const Bytes camera = box("GPSR", gpsPayload({kFix}));
    struct Case {
        const char* name;
        Bytes file;
        std::int32_t frameCount;
        std::uint32_t points;
    };
    const Case cases[] = {
        {"ctts and sdtp before stsz, version 1 tkhd",
         concat({box("moov",
                     concat({otherTrak(
                                 "vide", 1, 60,
                                 concat({box("ctts", Bytes(16, 0)), box("sdtp", Bytes(64, 0))}), 1),
                             otherTrak("soun", 2, 90)})),
                 camera}),
         60, 1},
        {"a stranger that runs past its sample table",
         concat({box("moov", otherTrak("vide", 1, 60, rawHeader("sdtp", 4000))), camera}), 0, 0},
        {"a stranger in moov outside the tracks",
         concat(
             {box("moov", concat({otherTrak("vide", 1, 60), box("prfl", Bytes(8, 0))})), camera}),
         60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingMetadata m = walk(c.file);
        EXPECT_EQ(m.frameCount, c.frameCount);
        EXPECT_EQ(m.trackPointCount, c.points);
    }
}

// A fragmented file's frames are its video track's samples in the fragments (named by the track
// id of its "tkhd"), added to those of its sample table. A box the walk does not know inside
// the moov ("meta" in udta) still hides every camera box behind it, not the fragments.
TEST(ContainerWalk, FragmentedFileCountsTheVideoTracksFragments) {
    const Bytes tracks = concat(
        {otherTrak("soun", 1, 0), otherTrak("vide", 7, 2), box("mvex", box("trex", Bytes(24, 0)))});
    const Bytes fragments = concat(
        {fragment({{1, 43}, {7, 30}}), fragment({{7, 28}, {1, 44}}), box("mfra", Bytes(16, 0))});
    const Bytes camera =
        concat({box("GPSR", gpsPayload({kFix, kFix2})), box("SENS", accelRecord(1, 2, 3))});
    const RecordingMetadata plain =
        walk(concat({box("ftyp"), box("moov", tracks), fragments, camera}));
    EXPECT_EQ(plain.frameCount, 60);
    EXPECT_EQ(plain.trackPointCount, 2u);
    EXPECT_EQ(plain.sampleCount(), 1);

    const Bytes meta = box("udta", concat({box("meta", Bytes(20, 0)), camera}));
    const RecordingMetadata hidden =
        walk(concat({box("ftyp"), box("moov", concat({tracks, meta})), fragments, camera}));
    EXPECT_EQ(hidden.frameCount, 60);
    EXPECT_EQ(hidden.trackPointCount, 0u);
    EXPECT_EQ(hidden.sampleCount(), 0);

    // Without "mvex" the same stop ends the walk, as in the camera's own files.
    const Bytes unfragmented = concat({otherTrak("vide", 7, 2), meta});
    EXPECT_EQ(walk(concat({box("moov", unfragmented), fragments})).frameCount, 2);
}

TEST(ContainerWalk, ShortHandlerAndSampleTablesAreNotReadPastTheirBox) {
    // A 12-byte "stsz" cannot hold a sample count; the bytes after it belong to the next box.
    const Bytes tinyStsz = box("stsz", Bytes(4, 0));
    // In a full "stsz" the sample count stands 8 bytes into the payload. With only 4 bytes there,
    // that place falls on the type field of the "free" box, which would read as a large frame
    // count.
    const Bytes file = box(
        "trak",
        concat({box(
            "mdia",
            concat({hdlr("", "vide"),
                    box("minf", box("stbl", concat({tinyStsz, box("free", Bytes(8, 0x7f))})))}))}));
    EXPECT_EQ(walk(file).frameCount, 0);
}

// A crafted length must not make the walk go round or hang: 2^64 - 8 from offset 16 wraps.
TEST(ContainerWalk, LengthThatWrapsPast2To64EndsTheWalk) {
    // The first box takes 8 + 8 = 16 bytes, so the second starts at offset 16. The length written
    // for it is 2^64 - 9, and 16 plus that wraps to 7, a place already passed.
    Bytes file = box("free", Bytes(8, 0));
    append(file, rawHeader("free", 1));
    putBe64(file, std::numeric_limits<std::uint64_t>::max() - 8);
    append(file, box("GPSR", gpsPayload({kFix})));
    EXPECT_EQ(walk(file).trackPointCount, 0u);
}

// A payload length beyond the end of the file allocates only what the file holds and
// keeps the whole sentence records that are there.
TEST(ContainerWalk, PayloadLongerThanTheFileKeepsWhatIsThere) {
    // The declared length is close to 2 GiB but still fits in 31 bits, while only two sentence
    // records and three stray bytes follow.
    Bytes file = rawHeader("GPSR", 0x7ffffff0u);
    append(file, gpsPayload({kFix, kFix2}));
    append(file, Bytes{1, 2, 3}); // start of a record cut off
    // This length is above 2^31, yet the box is not passed over, because what counts is the part
    // that the file really holds: 24 + 10 = 34 bytes, or one whole sample.
    Bytes sens = rawHeader("SENS", 0xfffffff0u);
    append(sens, concat({accelRecord(1, 2, 3), Bytes(10, 0)}));
    for (const Bytes& f : {file, sens}) {
        const RecordingMetadata m = walk(f);
        EXPECT_EQ(m.gpsData.size(), std::size_t(m.gpsDataSize));
        EXPECT_EQ(m.sensorData.size(), std::size_t(m.sensorDataSize));
        // The payload can never be larger than the file it came from, whatever its header says.
        EXPECT_LE(m.gpsData.size() + m.sensorData.size(), f.size());
    }
    EXPECT_EQ(walk(file).trackPointCount, 2u);
    EXPECT_EQ(walk(sens).sampleCount(), 1);
}

// A "GPSR" box costs what its points need, however large it is: records past the track's last
// point are not kept, nor the bytes of a text past what any sentence needs. A payload of a few
// records is read whole, a large one record by record; both keep the same.
TEST(ContainerWalk, GpsBoxKeepsOnlyWhatTheTrackUses) {
    const std::string longText = std::string(kFix2) + std::string(900, ',');
    const Bytes head = gpsPayload({kFix, longText, kFix});
    Bytes large = head;
    for (std::uint32_t i = 3; i < kMaxTrackPoints + 5; ++i)
        append(large, sentenceRecord("$GPRMC"));
    struct Case {
        const char* name;
        Bytes payload;
        std::uint32_t points;
    };
    const Case cases[] = {{"read whole", head, 3},
                          {"read record by record", large, kMaxTrackPoints}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingMetadata m =
            walk(concat({box("moov", trak("", "vide", 5)), box("GPSR", c.payload)}));
        ASSERT_EQ(m.trackPointCount, c.points);
        const auto texts = sentenceTexts(m.gpsData.data(), m.gpsData.size());
        ASSERT_EQ(texts.size(), c.points);
        EXPECT_EQ(texts[1], longText.substr(0, 128));
        EXPECT_EQ(m.trackPoints()[1].speedKnots, 13.0);
        EXPECT_EQ(m.trackPoints()[2].speedKnots, 12.5);
        // Exactly the kept records, and no more room than they take.
        const std::size_t kept = 2 * (8 + std::strlen(kFix)) + 8 + 128 + (c.points - 3) * (8 + 6);
        EXPECT_EQ(m.gpsData.size(), kept);
        EXPECT_EQ(std::size_t(m.gpsDataSize), kept);
        EXPECT_LE(m.gpsData.capacity(), std::max(kept, head.size()));
    }
}

// A source that claims a huge size: the given bytes, then zeros. Nothing is stored.
class HugeSource : public ByteSource {
public:
    // Keeps its own copy of the head, so the caller's bytes may change or go away.
    HugeSource(const Bytes& head, std::uint64_t size) : head_(head), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::size_t read(std::uint64_t offset, void* out, std::size_t n) override {
        // This check has to come first: past the end, the subtraction in the next line would wrap
        // to a huge number.
        if (offset >= size_) return 0;
        // The minimum is taken in 64 bits and narrowed afterwards, so a remainder of 4 GiB is not
        // cut to 0 where size_t has 32 bits.
        n = std::size_t(std::min<std::uint64_t>(n, size_ - offset));
        auto* p = static_cast<std::uint8_t*>(out);
        for (std::size_t i = 0; i < n; ++i)
            p[i] = offset + i < head_.size() ? head_[std::size_t(offset + i)] : 0;
        return n;
    }

private:
    Bytes head_;
    std::uint64_t size_;
};

// A payload the record's 32-bit size cannot describe is passed over without allocating it.
TEST(ContainerWalk, PayloadBeyond2GiBIsPassedOver) {
    Bytes head = box("moov", trak("", "vide", 9));
    append(head, rawHeader("SENS", 1));
    // The box claims 3 GiB in a source of 4 GiB, so it is not cut short by the end of the file and
    // only the limit on the payload size can rule it out.
    putBe64(head, 3ull << 30);
    HugeSource source(head, 4ull << 30);
    RecordingMetadata m;
    m.read(source);
    // The frame count read before the oversized box is kept.
    EXPECT_EQ(m.frameCount, 9);
    EXPECT_TRUE(m.sensorData.empty());
    EXPECT_EQ(m.sensorDataSize, 0);
}

TEST(ContainerWalk, FilledRecordIsNotReadAgain) {
    const Bytes file = isoRecording();
    CountingSource source(file);
    RecordingMetadata m;
    m.read(source);
    const int reads = source.reads;
    const Bytes gps = m.gpsData;
    // Without at least one read the first time, the equal counts below would prove nothing.
    ASSERT_GT(reads, 0);
    m.read(source);
    EXPECT_EQ(source.reads, reads);
    EXPECT_EQ(m.gpsData, gps);
    EXPECT_EQ(m.frameCount, 90);
}

TEST(ContainerWalk, RecordWithoutCameraBoxesIsWalkedAgainWithTheSameOutcome) {
    const Bytes file = concat({box("ftyp"), box("moov", trak("", "vide", 33))});
    CountingSource source(file);
    RecordingMetadata m;
    m.read(source);
    const int reads = source.reads;
    m.read(source);
    // Only camera data marks a record as filled. A frame count alone does not, so the second call
    // repeats the walk with exactly as many reads, and the count is set again, not added up.
    EXPECT_EQ(source.reads, 2 * reads);
    EXPECT_EQ(m.frameCount, 33);
}

TEST(ContainerWalk, FileOnDiskAndUnopenableFile) {
    const std::string path = writeTemp("walk.mp4", isoRecording());
    RecordingMetadata m;
    m.read(path);
    EXPECT_EQ(m.frameCount, 90);
    EXPECT_EQ(m.trackPointCount, 2u);

    RecordingMetadata untouched;
    // A value put in beforehand shows that a failed read leaves the record as it was and does not
    // reset it to zero.
    untouched.frameCount = 12;
    untouched.read(::testing::TempDir() + "/no-such-recording.mp4");
    untouched.read(::testing::TempDir()); // a folder is no recording either
    EXPECT_EQ(untouched.frameCount, 12);
    EXPECT_TRUE(untouched.gpsData.empty());
}

TEST(ContainerWalk, ReleaseFreesEverythingAndAllowsARead) {
    const std::string path = writeTemp("release.mp4", isoRecording());
    RecordingMetadata m;
    m.read(path);
    // Releasing also makes the record count as unfilled. Otherwise the second read from the same
    // path would be skipped, as it is for a filled record, and the track would stay empty.
    m.release();
    EXPECT_TRUE(m.gpsData.empty() && m.trackPoints().empty() && m.sensorData.empty());
    EXPECT_EQ(m.gpsDataSize + m.sensorDataSize, 0);
    EXPECT_EQ(m.trackPointCount, 0u);
    m.read(path);
    EXPECT_EQ(m.trackPointCount, 2u);
    EXPECT_EQ(m.trackPoints().size(), 2u); // the track asked for before the release is not kept
}

TEST(ContainerWalk, DiagnosticLinesGoOnlyWhereAsked) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The setting holds for the whole process, so it is taken back right after the walk. Later
    // tests would otherwise write to a stream that has been closed.
    setMetadataDiagnostics(out);
    walk(isoRecording());
    setMetadataDiagnostics(nullptr);
    // C requires a reposition between writing and reading on one stream. It also flushes the lines
    // and goes back to the start.
    std::rewind(out);
    char text[256] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    // The order follows the boxes in the file. The frame count is printed once, for the video
    // track, and the sound track adds no line.
    EXPECT_EQ(std::string(text, n),
              "frame_count = 90\n= TIME_ATOM =\n= GPSR_ATOM =\n= SENS_ATOM =\n");
}

} // namespace
} // namespace kv
