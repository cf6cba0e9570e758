// GPS drive, G-sensor samples and camera box payloads of the sample recordings.
#include "tools/sample-recording/camera_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kv::samplerec {
namespace {

constexpr double kPi = 3.14159265358979323846;

// SplitMix64: small, portable and the same everywhere, unlike the standard distributions.
struct Random {
    // The state is the whole generator: equal seeds followed by the same sequence of draws give
    // equal numbers.
    uint64_t state;
    // The multiplier is odd, so different seeds give different states, and seed 0 still starts
    // from the non-zero 0x1234567.
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
    // Steps the state by a fixed amount and scrambles a copy of it. All arithmetic wraps at 64
    // bits, which unsigned types guarantee.
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    double symmetric() { return static_cast<double>(next() >> 11) / 4503599627370496.0 - 1.0; }
};

// Shifting, rather than copying memory, fixes the byte order on any host: 0x12345678 is appended
// as 78 56 34 12.
void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the bit pattern of the float, not its rounded value: 1.0f is 0x3F800000 and becomes 00 00
// 80 3F.
void putFloatLe(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putLe32(out, bits);
}

// Copies the characters without a terminating zero, so the payload length equals the text length.
std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

} // namespace

// Goes through seconds since the epoch, so day, month and year carry correctly and the offset may
// be negative: 00:10:00 on 1 January less 3600 seconds is 23:10:00 on 31 December. timegm and
// gmtime_r keep the host's time zone out of the result.
std::tm momentAfter(const DateTime& start, long offsetSeconds) {
    std::tm tm{};
    tm.tm_year = start.year - 1900;
    tm.tm_mon = start.month - 1;
    tm.tm_mday = start.day;
    tm.tm_hour = start.hour;
    tm.tm_min = start.minute;
    tm.tm_sec = start.second;
    const std::time_t t = timegm(&tm) + offsetSeconds;
    std::tm at{};
    gmtime_r(&t, &at);
    return at;
}

namespace {

// Time of frame `index` as NMEA "hhmmss.sss" and "ddmmyy".
void fixTime(const DateTime& start, double offsetSeconds, std::string& time, std::string& date) {
    // Rounds down, not towards zero, so that the fraction stays non-negative before the start:
    // -3599.75 splits into -3600 and 250 ms.
    const long whole = static_cast<long>(std::floor(offsetSeconds));
    const int millis = static_cast<int>(std::lround((offsetSeconds - whole) * 1000.0)) % 1000;
    const std::tm at = momentAfter(start, whole);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d.%03d", at.tm_hour, at.tm_min, at.tm_sec, millis);
    time = buf;
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", at.tm_mday, at.tm_mon + 1, at.tm_year % 100);
    date = buf;
}

// Writes degrees and minutes without a sign; the caller adds the hemisphere letter. With two
// degree digits 47.37 gives "4722.2000", with three 8.54 gives "00832.4000".
std::string nmeaAngle(double degrees, int degreeDigits) {
    const double magnitude = std::fabs(degrees);
    int whole = static_cast<int>(magnitude);
    double minutes = (magnitude - whole) * 60.0;
    // From here on four decimals would print as 60.0000, which is no valid minute value, so the
    // minutes carry into the degrees.
    if (minutes >= 59.99995) {
        minutes = 0;
        ++whole;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d%07.4f", degreeDigits, whole, minutes);
    return buf;
}

// Reverses nmeaAngle: "4722.2000" with two degree digits is 47 + 22.2 / 60 = 47.37. The text has
// no sign, so the caller passes it, and it must be at least degreeDigits long.
double fromNmea(const std::string& text, int degreeDigits, bool negative) {
    const double degrees = std::atof(text.substr(0, degreeDigits).c_str());
    const double minutes = std::atof(text.c_str() + degreeDigits);
    return (negative ? -1.0 : 1.0) * (degrees + minutes / 60.0);
}

} // namespace

// XORs everything after the first character, so the body must start with '$' and not yet contain
// '*'. For "$AB" that is 0x41 ^ 0x42 = 0x03, giving "$AB*03".
std::string withChecksum(const std::string& body) {
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i)
        sum ^= static_cast<unsigned char>(body[i]);
    char buf[8];
    std::snprintf(buf, sizeof buf, "*%02X", sum & 0xFF);
    return body + buf;
}

Drive makeDrive(const DriveSettings& s) {
    Drive drive;
    Random rng(s.seed);
    const int frames = std::max(0, s.frames);
    const double dt = 1.0 / std::max(1, s.fps);
    // Three to five fixes depending on the seed, four for seed 1, but no more than there are
    // frames.
    const int voidFixes = std::min(frames, 3 + static_cast<int>(s.seed % 3));
    // The order of the draws is part of the output: position, course, then three noise values per
    // frame. An added or moved draw changes the recordings of existing seeds.
    double lat = 47.37 + 0.02 * rng.symmetric();
    double lon = 8.54 + 0.02 * rng.symmetric();
    if (s.south) lat = -lat;
    if (s.west) lon = -lon;
    const double period = 24.0 + static_cast<double>(s.seed % 12); // seconds per speed cycle
    const double course0 = 360.0 * (rng.symmetric() + 1.0) / 2.0;
    double previousSpeed = 0, previousCourse = course0;
    // Multiplies before dividing to keep the integer result exact enough: 120 frames put the
    // impact at frame 66.
    drive.impactFrame = s.impact && frames > 0 ? frames * 55 / 100 : -1;

    for (int i = 0; i < frames; ++i) {
        DrivePoint p;
        std::string time, date;
        // The start is on the camera's clock, so its lead over UTC is subtracted to get the fix
        // time.
        fixTime(s.start, i * dt - s.utcOffsetSeconds, time, date);
        double speedMs = 0, course = previousCourse;
        if (i < voidFixes) {
            p.sentence = withChecksum("$GPRMC," + time + ",V,,,,,,," + date + ",,,N");
        } else {
            // Time counts from the first valid fix, where the cosine below gives speed 0, so the
            // car pulls away smoothly. With seed 1 the period is 25 s and 100 km/h is reached
            // after 12.5 s.
            const double t = (i - voidFixes) * dt;
            const double kmh = s.parked ? 0.0 : 50.0 * (1.0 - std::cos(2.0 * kPi * t / period));
            speedMs = kmh / 3.6;
            if (!s.parked)
                course = std::fmod(course0 + 25.0 * std::sin(2.0 * kPi * t / 40.0) + 360.0, 360.0);
            const double rad = course * kPi / 180.0;
            // One degree of latitude is taken as 111320 m; a degree of longitude shrinks with the
            // cosine of the latitude.
            lat += speedMs * dt * std::cos(rad) / 111320.0;
            lon += speedMs * dt * std::sin(rad) / (111320.0 * std::cos(lat * kPi / 180.0));
            p.valid = true;
            const std::string latText = nmeaAngle(lat, 2), lonText = nmeaAngle(lon, 3);
            // The truth is what the sentence says, so readers can compare decoded values exactly.
            p.latitude = fromNmea(latText, 2, lat < 0);
            p.longitude = fromNmea(lonText, 3, lon < 0);
            char num[64];
            std::snprintf(num, sizeof num, "%.2f,%.2f", kmh / 1.852, course);
            p.speedKnots = std::atof(num);
            p.course = std::atof(std::strchr(num, ',') + 1);
            p.sentence = withChecksum("$GPRMC," + time + ",A," + latText + "," +
                                      (lat < 0 ? "S" : "N") + "," + lonText + "," +
                                      (lon < 0 ? "W" : "E") + "," + num + "," + date + ",,,A");
        }
        drive.points.push_back(p);

        // Lateral (x), longitudinal (y) and vertical (z) acceleration in g, with a little noise.
        double turn = course - previousCourse;
        // Takes the short way round through north: from 350 to 10 degrees is -340, corrected to
        // +20. Otherwise the lateral acceleration would spike there.
        if (turn > 180) turn -= 360;
        if (turn < -180) turn += 360;
        SensorSample g;
        g.x =
            static_cast<float>(speedMs * (turn * kPi / 180.0) / dt / 9.81 + 0.01 * rng.symmetric());
        g.y = static_cast<float>((speedMs - previousSpeed) / dt / 9.81 + 0.01 * rng.symmetric());
        g.z = static_cast<float>(1.0 + 0.015 * rng.symmetric());
        // The spike halves with each of its six frames: y loses 3.0 g, then 1.5, down to about
        // 0.09.
        if (drive.impactFrame >= 0 && i >= drive.impactFrame && i < drive.impactFrame + 6) {
            const double decay = std::pow(0.5, i - drive.impactFrame);
            g.x += static_cast<float>(1.4 * decay);
            g.y -= static_cast<float>(3.0 * decay);
            g.z += static_cast<float>(1.2 * decay);
        }
        drive.samples.push_back(g);
        previousSpeed = speedMs;
        previousCourse = course;
    }
    return drive;
}

// The size counts its own header of 8 bytes, so a 4-byte payload gives 00 00 00 0C. Exactly four
// characters of the type are read, and the total must fit 32 bits.
std::vector<uint8_t> makeBox(const char type[4], const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> box;
    const uint32_t size = static_cast<uint32_t>(payload.size() + 8);
    for (int i = 3; i >= 0; --i)
        box.push_back(static_cast<uint8_t>(size >> (8 * i)));
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

// Records vary in length: number, sentence length, then the sentence without terminator. A reader
// has to step from one to the next by the length.
std::vector<uint8_t> gpsrPayload(const Drive& drive) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < drive.points.size(); ++i) {
        const std::string& s = drive.points[i].sentence;
        putLe32(out,
                static_cast<uint32_t>(i)); // not interpreted by readers: a running record number
        putLe32(out, static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Each sample takes 24 bytes, so sample i starts at 24 * i.
std::vector<uint8_t> sensPayload(const Drive& drive) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < drive.samples.size(); ++i) {
        const SensorSample& g = drive.samples[i];
        putFloatLe(out, g.x);
        putFloatLe(out, g.y);
        putFloatLe(out, g.z);
        putLe32(out, static_cast<uint32_t>(i)); // the rest is not interpreted by readers
        putLe32(out, 0);
        putLe32(out, 0);
    }
    return out;
}

std::vector<uint8_t> timePayload(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return bytes(buf);
}

std::vector<uint8_t> cameraBoxes(const Drive& drive, const DateTime& start, bool front) {
    int valid = 0;
    for (const DrivePoint& p : drive.points)
        valid += p.valid;
    std::vector<uint8_t> out;
    auto add = [&](const char* type, const std::vector<uint8_t>& payload) {
        const std::vector<uint8_t> box = makeBox(type, payload);
        out.insert(out.end(), box.begin(), box.end());
    };
    add("GPSR", gpsrPayload(drive));
    add("SENS", sensPayload(drive));
    add("TIME", timePayload(start));
    // A single valid fix is enough for "FIX"; a recording so short that it holds just void fixes
    // gets "NOFIX".
    add("GPSI", bytes("GPS:" + std::string(valid > 0 ? "FIX" : "NOFIX")));
    add("FWVR", bytes("KV-R4 1.0.3"));
    add("ENCY", std::vector<uint8_t>(4, 0)); // 0: media not encrypted
    std::vector<uint8_t> pict = bytes(front ? "CH1" : "CH2");
    // Pads the three characters with zeros to a fixed payload of 8 bytes.
    pict.resize(8, 0);
    add("PICT", pict);
    return out;
}

} // namespace kv::samplerec
