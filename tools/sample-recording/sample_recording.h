// Deterministic sample recordings of the dash camera: H.264 or HEVC with AAC (or PCM, ADPCM IMA,
// MP3) sound in MP4 or MOV with the camera's own boxes, a frame-index strip in every picture and
// a known tone.
#pragma once

#include <cstdint>
#include <string>

#include "tools/sample-recording/camera_data.h"

namespace kv::samplerec {

enum class Container { Mp4, Mov };
enum class BoxPlacement { Top, Udta }; // after moov at the top level, or inside moov/udta
enum class Broken { None, NoMoov, Truncated, Damaged };
enum class Codec { H264, Hevc }; // HEVC is stored as "hvc1", as newer cameras write it
// The sound's coding: AAC as the camera writes it, or what other cameras and tools write.
// PCM (16-bit) and ADPCM IMA are stored as QuickTime knows them, so they need MOV.
enum class Sound { Aac, Pcm, AdpcmIma, Mp3 };

struct Options {
    Container format = Container::Mp4;
    Codec codec = Codec::H264;
    int width = 640;
    int height = 360;
    int fps = 30;
    double seconds = 4;
    bool front = true;
    BoxPlacement boxes = BoxPlacement::Top;
    bool south = false;
    bool west = false;
    bool impact = false;
    bool parked = false; // the car stands still (parking recordings)
    Broken broken = Broken::None;
    bool cameraBoxes = true;
    bool mdat64 = false;   // mdat with a 64-bit length field
    bool udtaMeta = false; // with udta placement: a "meta" box before the camera boxes
    // Shapes other muxers and encoders write, which the camera never does:
    int bFrames = 0;         // B-frames between reference pictures (composition offsets, "ctts")
    bool fragmented = false; // samples in "moof" fragments after an empty sample table
    bool hev1 = false;       // HEVC stored as "hev1", parameter sets repeated in the stream
    double toneHz = 1000;    // sine tone; 0 for silence
    Sound sound = Sound::Aac;
    int sampleRate = 48000; // one of kSampleRates
    // The tone's peak rises linearly from 1/20 to 7/20 of full scale over the sound, so any
    // short stretch of it tells its own time (to measure sound against picture).
    bool toneRamp = false;
    double soundSeconds = 0; // length of the sound track; 0: as long as the video
    bool detail = false;     // road texture, motion and noise: a real camera's bit rate
    int bitrateKbps = 0;     // 0: chosen from the picture size
    int threads = 0;         // encoder threads; 0: a fixed number by picture size
    uint64_t seed = 1;
    int frameCodeOffset = 0;  // added to the index the strip carries, to tell two files apart
    DateTime start;           // by the camera's clock: the name's and the caption's time
    int utcOffsetSeconds = 0; // the camera clock's lead over UTC (its time zone); the GPS
                              // sentences carry UTC
};

// The sample rates a recording's sound may have.
inline constexpr int kSampleRates[] = {8000, 11025, 16000, 22050, 44100, 48000};

// The option's name of a sound coding ("aac", "pcm", "adpcm", "mp3").
const char* soundName(Sound sound);

// Peak of the ramped tone (Options::toneRamp) at a fraction 0..1 of the sound's length.
inline double toneRampPeak(double fraction) {
    return 0.05 + 0.3 * (fraction < 0 ? 0 : fraction > 1 ? 1 : fraction);
}

// What a generated file holds, for tests to compare with what they read back.
struct Truth {
    int frameCount = 0;
    double toneAmplitude = 0; // peak of the sine, full scale 1.0
    Drive drive;
    bool signedFile = false; // MD5J carries a real signature (not zeros)
};

// Writes the recording to `path`. Answers false with a message in `error` on failure.
bool generateRecording(const std::string& path, const Options& options, Truth* truth,
                       std::string* error);

// Writes the truth as JSON: options, frame count, sentences, points and samples.
bool writeTruthJson(const std::string& path, const Options& options, const Truth& truth);

} // namespace kv::samplerec
