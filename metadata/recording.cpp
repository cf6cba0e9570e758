// The container walk: frame count, "GPSR" and "SENS" payloads of one recording.
#include "metadata/recording.h"

#include "metadata/box.h"
#include "metadata/byte_source.h"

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

} // namespace

void RecordingMetadata::read(const std::string& path) {
    if (!gpsData.empty() || !sensorData.empty()) return;
    FileSource file(path);
    if (file.isOpen()) read(file);
}

void RecordingMetadata::read(ByteSource& source) {
    if (!gpsData.empty() || !sensorData.empty()) return;
    std::uint64_t pos = 0;
    bool videoTrack = false;
    while (auto box = detail::readBoxHeader(source, pos, false)) {
        const std::uint32_t type = box->type;
        if (detail::isWalkContainer(type)) {
            if (type == fourCC("trak")) videoTrack = false;
            pos = box->payloadStart();
            continue;
        }
        bool stop = false;
        std::uint8_t field[4];
        switch (type) {
        case fourCC("hdlr"): {
            const FieldRead r = readField(source, *box, 4, field);
            if (r == FieldRead::Short) {
                stop = true;
            } else if (r == FieldRead::Ok && (field[0] == 0 || be32(field) == fourCC("mhlr"))) {
                const FieldRead s = readField(source, *box, 8, field);
                if (s == FieldRead::Short)
                    stop = true;
                else if (s == FieldRead::Ok)
                    videoTrack = be32(field) == fourCC("vide");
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
        case fourCC("GPSR"): {
            diagnostic("= GPSR_ATOM =\n");
            gpsData.clear();
            gpsDataSize = 0;
            std::vector<TrackPoint>().swap(trackPoints_);
            trackDecoded_ = false;
            trackPointCount = 0;
            std::vector<std::uint8_t> payload;
            if (readPayload(source, *box, payload, stop)) {
                try {
                    // The track is decoded when first asked for; its room is taken now, so a
                    // track that cannot be held is found here, as if decoded at once.
                    const std::uint32_t count = countRecords(payload.data(), payload.size());
                    trackPoints_.reserve(count);
                    gpsData = std::move(payload);
                    gpsDataSize = std::int32_t(gpsData.size());
                    trackPointCount = count;
                } catch (const std::bad_alloc&) {
                    // No room for the track: the recording has none, raw payload included.
                }
            }
            break;
        }
        case fourCC("SENS"): {
            diagnostic("= SENS_ATOM =\n");
            sensorData.clear();
            sensorDataSize = 0;
            std::vector<std::uint8_t> payload;
            if (readPayload(source, *box, payload, stop)) {
                sensorData = std::move(payload);
                sensorDataSize = std::int32_t(sensorData.size());
            }
            break;
        }
        case fourCC("TIME"):
            diagnostic("= TIME_ATOM =\n");
            break;
        default:
            break;
        }
        if (stop) break;
        pos = box->end();
    }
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
