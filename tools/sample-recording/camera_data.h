// The camera's own data in a sample recording: a GPS drive, G-sensor samples and the boxes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kv::samplerec {

// A moment on the camera's clock (its local time, as it names its files).
struct DateTime {
    int year = 2026, month = 1, day = 15, hour = 9, minute = 30, second = 0;
};

// The moment offsetSeconds after start, broken down (both read as UTC).
std::tm momentAfter(const DateTime& start, long offsetSeconds);

// One GPS fix as written into the track.
struct DrivePoint {
    bool valid = false;
    double latitude = 0;  // signed degrees
    double longitude = 0; // signed degrees
    double speedKnots = 0;
    double course = 0;    // degrees
    std::string sentence; // the whole $GPRMC sentence, checksum included
};

struct SensorSample {
    float x = 0, y = 0, z = 0; // g
};

struct DriveSettings {
    int frames = 0;
    int fps = 30;
    uint64_t seed = 1;
    bool south = false;
    bool west = false;
    bool impact = false;
    bool parked = false;      // standing still: valid fixes at one place, speed 0
    DateTime start;           // by the camera's clock
    int utcOffsetSeconds = 0; // the camera clock's lead over UTC: the fixes' times are UTC
};

struct Drive {
    std::vector<DrivePoint> points;    // one per front video frame
    std::vector<SensorSample> samples; // one per front video frame
    int impactFrame = -1;              // first frame of the G spike, -1 without one
};

// A plausible drive: a few void fixes, then a car pulling away and varying its speed between
// standstill and about 100 km/h along a gently curving road. Deterministic from the seed.
Drive makeDrive(const DriveSettings& settings);

// "$GPRMC,...*hh" with the NMEA checksum of the characters between '$' and '*'.
std::string withChecksum(const std::string& body);

// Box bytes: 32-bit big-endian size, type, payload.
std::vector<uint8_t> makeBox(const char type[4], const std::vector<uint8_t>& payload);

// Payloads of the camera boxes.
std::vector<uint8_t> gpsrPayload(const Drive& drive);
std::vector<uint8_t> sensPayload(const Drive& drive);
std::vector<uint8_t> timePayload(const DateTime& start);

// All camera boxes except MD5J, in the order they are written.
std::vector<uint8_t> cameraBoxes(const Drive& drive, const DateTime& start, bool front);

} // namespace kv::samplerec
