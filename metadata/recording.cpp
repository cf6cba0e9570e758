// The container walk: frame count, "GPSR" and "SENS" payloads of one recording.
#include "metadata/recording.h"

#include "metadata/box.h"
#include "metadata/byte_source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace kv {

using detail::be32;
using detail::BoxHeader;
using detail::diagnostic;
using detail::fourCC;

namespace {

enum class FieldRead { Ok, OutsideBox, Short };

// Reads a 4-byte payload field. A field that the box is too short to hold is not read:
// it would belong to whatever follows the box.
FieldRead readField(ByteSource& source, const BoxHeader& box, std::uint64_t offset,
                    std::uint8_t (&out)[4]) {
    if (box.payloadLength() < offset + 4) return FieldRead::OutsideBox;
    return source.read(box.payloadStart() + offset, out, 4) == 4 ? FieldRead::Ok : FieldRead::Short;
}

// Reads a payload into a new buffer. Never allocates more than the data can supply: a
// payload cut off by the end of the file keeps the bytes that are there. Answers false
// when the payload cannot be held (too large for the record's 32-bit size, or no memory);
// sets shortRead when the walk must end after this box.
bool readPayload(ByteSource& source, const BoxHeader& box, std::vector<std::uint8_t>& out,
                 bool& shortRead) {
    const std::uint64_t total = source.size();
    const std::uint64_t available = box.payloadStart() < total ? total - box.payloadStart() : 0;
    std::uint64_t want = box.payloadLength();
    if (want > available) {
        want = available;
        shortRead = true;
    }
    if (want > std::uint64_t(std::numeric_limits<std::int32_t>::max())) return false;
    try {
        out.resize(std::size_t(want));
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    const std::size_t got = want ? source.read(box.payloadStart(), out.data(), out.size()) : 0;
    if (got < out.size()) {
        out.resize(got);
        shortRead = true;
    }
    return true;
}

// The most bytes of a sentence record's text kept: a sentence of the NMEA standard has at most
// 82 characters, and the decoding reads no further than its tenth field. With the cap on points,
// what a "GPSR" box costs is bounded by the points it gives, however large the box.
constexpr std::uint32_t kMaxSentenceKept = 128;
// A "GPSR" payload up to this size is read whole, in one read; a longer one record by record,
// keeping only what the track uses.
constexpr std::uint64_t kWholeTrackPayload = 4u << 20;

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void setLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// What the track keeps of a payload read whole, in place: the records up to kMaxTrackPoints,
// each text cut to kMaxSentenceKept. A payload with neither long texts nor more records stays
// as it is, bytes after its last whole record included. Answers the records kept.
std::uint32_t keepRecords(std::vector<std::uint8_t>& p) {
    std::size_t in = 0, out = 0;
    std::uint32_t count = 0;
    while (p.size() - in >= 8 && count < kMaxTrackPoints) {
        const std::int32_t n = std::int32_t(le32(p.data() + in + 4));
        if (n < 0 || std::uint64_t(n) + 8 > p.size() - in) break;
        const std::uint32_t keep = std::min<std::uint32_t>(std::uint32_t(n), kMaxSentenceKept);
        if (keep != std::uint32_t(n) || out != in) {
            std::memmove(p.data() + out, p.data() + in, 8 + keep);
            setLe32(p.data() + out + 4, keep);
        }
        out += 8 + keep;
        in += 8 + std::size_t(n);
        ++count;
    }
    if (out != in || (count == kMaxTrackPoints && out < p.size())) p.resize(out);
    return count;
}

// Reads what the track keeps of a payload too long to read whole, record by record: two passes,
// the first over the record headers only, so the kept bytes are taken in one allocation of their
// exact size. Sets shortRead as readPayload does; answers false when the records cannot be held.
bool readTrackRecords(ByteSource& source, const BoxHeader& box, std::vector<std::uint8_t>& out,
                      std::uint32_t& count, bool& shortRead) {
    const std::uint64_t total = source.size();
    const std::uint64_t available = box.payloadStart() < total ? total - box.payloadStart() : 0;
    const std::uint64_t length = std::min(box.payloadLength(), available);
    if (length < box.payloadLength()) shortRead = true;
    std::uint64_t keptBytes = 0;
    std::uint32_t records = 0;
    for (std::uint64_t at = 0; length - at >= 8 && records < kMaxTrackPoints; ++records) {
        std::uint8_t head[8];
        if (source.read(box.payloadStart() + at, head, 8) != 8) {
            shortRead = true;
            break;
        }
        const std::int32_t n = std::int32_t(le32(head + 4));
        if (n < 0 || std::uint64_t(n) + 8 > length - at) break;
        keptBytes += 8 + std::min<std::uint32_t>(std::uint32_t(n), kMaxSentenceKept);
        at += 8 + std::uint64_t(n);
    }
    try {
        out.resize(std::size_t(keptBytes));
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    std::size_t used = 0;
    count = 0;
    for (std::uint64_t at = 0; count < records; ++count) {
        std::uint8_t* record = out.data() + used;
        if (source.read(box.payloadStart() + at, record, 8) != 8) break;
        const std::uint32_t n = le32(record + 4);
        const std::uint32_t keep = std::min(n, kMaxSentenceKept);
        if (source.read(box.payloadStart() + at + 8, record + 8, keep) != keep) break;
        setLe32(record + 4, keep);
        used += 8 + keep;
        at += 8 + std::uint64_t(n);
    }
    if (count < records) { // the file changed or failed between the passes
        out.resize(used);
        shortRead = true;
    }
    return true;
}

} // namespace

void RecordingMetadata::read(const std::string& path) {
    if (!gpsData.empty() || !sensorData.empty()) return;
    FileSource file(path);
    if (file.isOpen()) read(file);
}

namespace {

// The containers the walk is inside, innermost last. A box of a type the walk does not use is
// passed over by its length inside a track or a fragment's track (other muxers put their own
// boxes there: sample groups, dependency flags, encryption data), as long as that length keeps
// it inside its container; anywhere else, or with a lying length, it ends the walk.
class OpenContainers {
public:
    void push(const BoxHeader& box) {
        if (depth_ < kMaxDepth) open_[depth_++] = {box.end(), box.type};
    }
    // Closes the containers that end at or before pos.
    void leave(std::uint64_t pos) {
        while (depth_ && pos >= open_[depth_ - 1].end)
            --depth_;
    }
    bool mayPassOver(const BoxHeader& box) const {
        if (!depth_ || box.end() > open_[depth_ - 1].end) return false;
        bool inTrack = false;
        for (int i = 0; i < depth_; ++i) {
            // The camera's boxes keep their rule wherever they sit: a "udta" ends at a stranger.
            if (open_[i].type == fourCC("udta") || open_[i].type == fourCC("udat")) return false;
            inTrack = inTrack || open_[i].type == fourCC("trak") || open_[i].type == fourCC("traf");
        }
        return inTrack;
    }
    // The end of the open "moov", 0 when the walk is not inside one.
    std::uint64_t moovEnd() const {
        for (int i = 0; i < depth_; ++i)
            if (open_[i].type == fourCC("moov")) return open_[i].end;
        return 0;
    }
    void closeAll() { depth_ = 0; }

private:
    static constexpr int kMaxDepth = 16; // the camera's files nest 5 deep, fragments 2
    struct Open {
        std::uint64_t end;
        std::uint32_t type;
    };
    Open open_[kMaxDepth];
    int depth_ = 0;
};

// What a media handler box says of its track: the file ends inside it (Short), a video track,
// another kind, or nothing readable (Unknown: the walk goes on as if it were not there).
enum class Handler { Short, Video, Other, Unknown };
Handler readHandler(ByteSource& source, const BoxHeader& box) {
    std::uint8_t field[4];
    const FieldRead r = readField(source, box, 4, field);
    if (r == FieldRead::Short) return Handler::Short;
    if (r != FieldRead::Ok || (field[0] != 0 && be32(field) != fourCC("mhlr")))
        return Handler::Unknown;
    const FieldRead s = readField(source, box, 8, field);
    if (s == FieldRead::Short) return Handler::Short;
    if (s != FieldRead::Ok) return Handler::Unknown;
    return be32(field) == fourCC("vide") ? Handler::Video : Handler::Other;
}

// The pictures of a fragmented file's video fragments join those of its sample table.
void addFragmentFrames(std::int32_t& frameCount, std::uint64_t fragmentFrames) {
    const std::uint64_t total = std::uint64_t(std::uint32_t(frameCount)) + fragmentFrames;
    frameCount = std::int32_t(std::min<std::uint64_t>(total, INT32_MAX));
    diagnostic("frame_count = %d\n", frameCount);
}

} // namespace

void RecordingMetadata::readGpsBox(ByteSource& source, const BoxHeader& box, bool& stop) {
    diagnostic("= GPSR_ATOM =\n");
    gpsData.clear();
    gpsDataSize = 0;
    std::vector<TrackPoint>().swap(trackPoints_);
    trackDecoded_ = false;
    trackPointCount = 0;
    std::vector<std::uint8_t> payload;
    std::uint32_t count = 0;
    const bool whole = box.payloadLength() <= kWholeTrackPayload;
    if (whole ? readPayload(source, box, payload, stop)
              : readTrackRecords(source, box, payload, count, stop)) {
        try {
            // The track is decoded when first asked for; its room is taken now, so a
            // track that cannot be held is found here, as if decoded at once.
            if (whole) count = keepRecords(payload);
            trackPoints_.reserve(count);
            gpsData = std::move(payload);
            gpsDataSize = std::int32_t(gpsData.size());
            trackPointCount = count;
        } catch (const std::bad_alloc&) {
            // No room for the track: the recording has none, raw payload included.
        }
    }
}

void RecordingMetadata::readSensorBox(ByteSource& source, const BoxHeader& box, bool& stop) {
    diagnostic("= SENS_ATOM =\n");
    sensorData.clear();
    sensorDataSize = 0;
    std::vector<std::uint8_t> payload;
    if (readPayload(source, box, payload, stop)) {
        sensorData = std::move(payload);
        sensorDataSize = std::int32_t(sensorData.size());
    }
}

void RecordingMetadata::read(ByteSource& source) {
    if (!gpsData.empty() || !sensorData.empty()) return;
    std::uint64_t pos = 0;
    bool videoTrack = false;
    OpenContainers open;
    // Fragments: the video track is known by its id, from "tkhd", and every "trun" of a "traf"
    // whose "tfhd" names it adds its samples to those of the sample table.
    std::uint32_t trackId = 0, videoTrackId = 0;
    bool haveVideoTrack = false, fragmented = false, videoFragment = false;
    std::uint64_t fragmentFrames = 0;
    // Set when a box the walk does not know ended the camera's part of the walk inside the moov
    // of a fragmented file: the fragments behind the moov are still counted, but no camera box
    // behind the stop is ever read.
    bool cameraStopped = false;
    while (auto box = detail::readAnyBoxHeader(source, pos)) {
        const std::uint32_t type = box->type;
        open.leave(pos);
        if (!detail::isKnownBoxType(type, false)) {
            if (open.mayPassOver(*box)) {
                pos = box->end();
                continue;
            }
            const std::uint64_t moovEnd = open.moovEnd();
            if (!fragmented || cameraStopped || !moovEnd) break;
            cameraStopped = true;
            open.closeAll();
            pos = moovEnd;
            continue;
        }
        if (detail::isWalkContainer(type)) {
            if (type == fourCC("trak")) {
                videoTrack = false;
                trackId = 0;
            }
            if (type == fourCC("traf")) videoFragment = false;
            open.push(*box);
            pos = box->payloadStart();
            continue;
        }
        bool stop = false;
        std::uint8_t field[4];
        switch (type) {
        case fourCC("tkhd"): {
            // The track id follows the times, which are 64-bit in version 1.
            if (readField(source, *box, 0, field) != FieldRead::Ok) break;
            if (readField(source, *box, field[0] == 1 ? 20 : 12, field) == FieldRead::Ok)
                trackId = be32(field);
            break;
        }
        case fourCC("hdlr"): {
            const Handler handler = readHandler(source, *box);
            stop = handler == Handler::Short;
            if (handler == Handler::Video || handler == Handler::Other)
                videoTrack = handler == Handler::Video;
            if (handler == Handler::Video) {
                videoTrackId = trackId;
                haveVideoTrack = true;
                fragmentFrames = 0; // the last video track wins, fragments included
            }
            break;
        }
        case fourCC("stsz"):
            if (videoTrack) {
                const FieldRead r = readField(source, *box, 8, field);
                if (r == FieldRead::Short) {
                    stop = true;
                } else if (r == FieldRead::Ok) {
                    frameCount = std::int32_t(be32(field));
                    diagnostic("frame_count = %d\n", frameCount);
                }
            }
            break;
        case fourCC("mvex"):
            fragmented = true;
            break;
        case fourCC("tfhd"):
            if (readField(source, *box, 4, field) == FieldRead::Ok)
                videoFragment = haveVideoTrack && be32(field) == videoTrackId;
            break;
        case fourCC("trun"):
            if (videoFragment && readField(source, *box, 4, field) == FieldRead::Ok)
                fragmentFrames += be32(field);
            break;
        case fourCC("GPSR"):
            if (!cameraStopped) readGpsBox(source, *box, stop);
            break;
        case fourCC("SENS"):
            if (!cameraStopped) readSensorBox(source, *box, stop);
            break;
        case fourCC("TIME"):
            if (!cameraStopped) diagnostic("= TIME_ATOM =\n");
            break;
        default:
            break;
        }
        if (stop) break;
        pos = box->end();
    }
    if (fragmentFrames) addFragmentFrames(frameCount, fragmentFrames);
}

void RecordingMetadata::release() {
    std::vector<std::uint8_t>().swap(gpsData);
    gpsDataSize = 0;
    std::vector<TrackPoint>().swap(trackPoints_);
    trackDecoded_ = false;
    trackPointCount = 0;
    std::vector<std::uint8_t>().swap(sensorData);
    sensorDataSize = 0;
}

const std::vector<TrackPoint>& RecordingMetadata::trackPoints() const {
    if (!trackDecoded_) {
        trackPoints_.clear();
        decodeTrackInto(gpsData.data(), gpsData.size(), trackPoints_);
        trackDecoded_ = true;
    }
    return trackPoints_;
}

AccelSample RecordingMetadata::sample(int i) const {
    if (i < 0 || i >= sampleCount() || (std::size_t(i) + 1) * kAccelSampleSize > sensorData.size())
        return {0, 0, 0};
    const std::uint8_t* p = sensorData.data() + std::size_t(i) * kAccelSampleSize;
    float v[3];
    for (int k = 0; k < 3; ++k) {
        std::uint32_t bits = std::uint32_t(p[4 * k]) | std::uint32_t(p[4 * k + 1]) << 8 |
                             std::uint32_t(p[4 * k + 2]) << 16 | std::uint32_t(p[4 * k + 3]) << 24;
        v[k] = std::bit_cast<float>(bits);
    }
    return {v[0], v[1], v[2]};
}

} // namespace kv
