// What the viewer reads from one recording: frame count, GPS track and acceleration samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

namespace detail {
struct BoxHeader;
}

class ByteSource;

// One decoded $GPRMC sentence. Every field stays zero until its NMEA field sets it.
struct TrackPoint {
    std::uint8_t status = 0;        // 'A' valid fix, 'V' void
    std::uint8_t isRmc = 0;         // 1 when the sentence begins with "$GPRMC"
    std::uint8_t latHemisphere = 0; // 'N' or 'S'
    std::uint8_t lonHemisphere = 0; // 'E' or 'W'
    double latitude = 0;            // degrees, negative south of the equator
    double longitude = 0;           // degrees, negative west of Greenwich
    double speedKnots = 0;          // speed over ground
    double course = 0;              // track angle in degrees

    // The map marker follows valid fixes only; the track line and speed use every point.
    // A fix whose position lies off the globe or whose speed or course is not finite
    // (a damaged or crafted sentence) is no valid fix; it keeps its slot in the track.
    bool isValidFix() const {
        return status == 'A' && isRmc == 1 && std::abs(latitude) <= 90.0 &&
               std::abs(longitude) <= 180.0 && std::isfinite(speedKnots) && std::isfinite(course);
    }
};

// The most track points one "GPSR" payload yields: one per front frame of over nine hours at
// 30 frames a second, 48 MiB of points. Records beyond it are not read, so a crafted payload
// of empty records cannot make points by the million (each record takes at least 8 bytes).
inline constexpr std::uint32_t kMaxTrackPoints = 1u << 20;

// Truncates a value read from a file toward zero into int range, saturating at its ends;
// NaN gives 0. Every float-to-int conversion of file data goes through it.
int truncToInt(double v);

// One acceleration sample: the first 12 bytes of a 24-byte "SENS" record.
struct AccelSample {
    float x, y, z;
};

inline constexpr int kAccelSampleSize = 24;

// Samples in a "SENS" payload of the given size (a trailing partial record is ignored).
inline int sampleCountForSize(std::int64_t size) {
    return size > 0 ? int(size / kAccelSampleSize) : 0;
}

// What the container walk reads from one recording file. Owned by its catalogue entry;
// filled and read on the GUI thread (the repair worker only reads frameCount once filled).
// A buffer is either empty with size 0 or holds exactly its size in bytes; trackPoints()
// holds one point per whole sentence record of gpsData, so none without gpsData.
struct RecordingMetadata {
    std::int32_t frameCount = 0;       // sample count of the last video track; 0 if none
    std::vector<std::uint8_t> gpsData; // raw "GPSR" payload
    std::int32_t gpsDataSize = 0;
    std::uint32_t trackPointCount = 0;    // whole sentence records in gpsData
    std::vector<std::uint8_t> sensorData; // raw "SENS" payload, 24-byte samples
    std::int32_t sensorDataSize = 0;

    RecordingMetadata() = default;
    RecordingMetadata(RecordingMetadata&&) = default;
    RecordingMetadata& operator=(RecordingMetadata&&) = default;
    RecordingMetadata(const RecordingMetadata&) = delete;
    RecordingMetadata& operator=(const RecordingMetadata&) = delete;

    // Walks the file and fills the record. Returns at once, without opening the file,
    // when the record already holds GPS or sensor data. Reports nothing: a file that
    // cannot be opened leaves the record as it was.
    void read(const std::string& path);
    // The same walk over any byte source (memory buffers in tests and fuzzing).
    void read(ByteSource& source);
    // Frees the three buffers.
    void release();

    // The decoded track: trackPointCount points, one per sentence record, in record order.
    // Decoded from gpsData when first asked for (most walks only want the frame count); the
    // room for it is taken by the walk, so asking never fails. Not for concurrent callers.
    const std::vector<TrackPoint>& trackPoints() const;

    int sampleCount() const { return sampleCountForSize(sensorDataSize); }
    // The i-th sample; zeros when i is outside 0..sampleCount()-1.
    AccelSample sample(int i) const;

private:
    // The walk's camera boxes: each replaces what the record held of its kind; stop is set when
    // the file ends inside the box.
    void readGpsBox(ByteSource& source, const detail::BoxHeader& box, bool& stop);
    void readSensorBox(ByteSource& source, const detail::BoxHeader& box, bool& stop);

    mutable std::vector<TrackPoint> trackPoints_; // reserved for trackPointCount by the walk
    mutable bool trackDecoded_ = false;           // whether trackPoints_ holds the track
};

// Number of whole sentence records in a "GPSR" payload, at most kMaxTrackPoints.
std::uint32_t countRecords(const std::uint8_t* payload, std::size_t size);
// Decodes every whole sentence record of a "GPSR" payload, in order.
std::vector<TrackPoint> decodeTrack(const std::uint8_t* payload, std::size_t size);
// decodeTrack appending to points (whose room the caller may have reserved).
void decodeTrackInto(const std::uint8_t* payload, std::size_t size,
                     std::vector<TrackPoint>& points);
// The text of every whole sentence record, up to its first zero byte, in order; the views
// point into payload.
std::vector<std::string_view> sentenceTexts(const std::uint8_t* payload, std::size_t size);
// Decodes one sentence text (no terminator needed).
TrackPoint decodeSentence(std::string_view text);
// decodeSentence by the plain general number reading; the same answer for every text, kept to
// check the fast one against.
TrackPoint decodeSentenceReference(std::string_view text);

// Maps a playback moment to the track point / sample index: trunc(position / duration *
// frameCount). 0 when the duration is not positive. Callers check the index against each array's
// count.
int indexForPosition(double position, double duration, int frameCount);

// Speed shown to the user: km/h, or mph when unitOfSpeed is 1, truncated.
int speedForDisplay(double speedKnots, int unitOfSpeed);

// Where the diagnostic lines of the walk and the check ("= GPSR_ATOM =", "frame_count = N",
// "PATH can't be opened.") go; none by default.
void setMetadataDiagnostics(std::FILE* out);

} // namespace kv
