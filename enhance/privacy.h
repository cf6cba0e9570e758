// The privacy blur: zones the user draws on a paused picture, kept on their object by a tracker,
// and faces and licence plates found automatically, blurred in every picture of a stretch or in
// one still. Plain OpenCV: no Qt.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv::enhance {

enum class ZoneShape { Rectangle, Ellipse }; // an ellipse fills its box
enum class BlurKind { Gaussian, Pixelate };

// A zone as the user placed it at one picture. From `frame` on the zone starts at `box` and
// follows the object under it; a later key of the same zone replaces it from that key's frame
// on (the user moved or resized it there), and a key with `removed` ends it there.
struct ZoneKey {
    int frame = 0; // the picture index the zone was drawn on
    ZoneShape shape = ZoneShape::Rectangle;
    cv::Rect box;         // in the pixels of the pictures handed to blurPicture
    bool removed = false; // the zone is gone from `frame` on
};

// One zone: its keys, in any order (they are sorted by frame; of two at one frame the last wins).
struct Zone {
    std::vector<ZoneKey> keys;
};

// The zones' keys moved on by `frames` pictures: a recording's zones in the numbering of a
// longer video it is part of.
void moveZones(std::vector<Zone>& zones, int frames);

struct PrivacyOptions {
    std::vector<Zone> zones;
    bool faces = false;  // find and blur faces in every picture
    bool plates = false; // find and blur licence plates in every picture
    BlurKind kind = BlurKind::Gaussian;
    int strength = 6; // 1 (light) .. 10 (nothing recognisable); out of range is clamped
    // Pictures a found face or plate stays blurred after the last picture it was found in, so a
    // picture the detector misses does not show it.
    int holdFrames = 8;
    // Where the cascade files are; empty: the system's (kCascadeFolder).
    std::string cascadeFolder;
};

inline constexpr const char* kCascadeFolder = "/usr/share/opencv4/haarcascades";
inline constexpr const char* kFaceCascade = "haarcascade_frontalface_default.xml";
inline constexpr const char* kPlateCascade = "haarcascade_russian_plate_number.xml";

// Whether automatic detection can run: false with a reason to show beside the greyed choice
// (the cascade file missing or unreadable). `folder` empty: the system's.
struct Availability {
    bool available = false;
    std::string reason; // empty when available
};
Availability facesAvailable(const std::string& folder = {});
Availability platesAvailable(const std::string& folder = {});

// What one picture had blurred, in its pixels (clipped to it).
struct BlurredRegion {
    ZoneShape shape = ZoneShape::Rectangle;
    cv::Rect box;
    bool detected = false; // a face or plate found (or held); false: a user's zone
};

// The blur of one stretch of one channel. Pictures go in display order through blurPicture on
// one thread; they are changed in place inside the blurred regions and left byte for byte as
// they were outside them. A picture whose index does not follow the previous one (a seek) starts
// the tracking again from the zones' keys. Detection that is asked for but not available is left
// out (see error()); the zones are blurred regardless.
class PrivacyBlur {
public:
    explicit PrivacyBlur(PrivacyOptions options);
    ~PrivacyBlur();
    PrivacyBlur(const PrivacyBlur&) = delete;
    PrivacyBlur& operator=(const PrivacyBlur&) = delete;

    // Blurs one picture: 8-bit BGR (CV_8UC3) or BGRA (CV_8UC4; alpha is left as it is), any
    // stride (a cv::Mat over the caller's buffer is fine). `frame` is its picture index in the
    // source, the numbering the zones' keys use. Answers what was blurred; a picture of another
    // layout is left alone and answers nothing.
    std::vector<BlurredRegion> blurPicture(cv::Mat& picture, int frame);

    // Adds or replaces a key of zone `zone` (an index into the options' zones; one past the end
    // adds a zone) while a stretch runs; it takes effect from its frame on.
    void placeZone(std::size_t zone, const ZoneKey& key);

    // Why asked-for detection does not run; empty when it does.
    const std::string& error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Blurs one still, the picture `frame` of its recording: each zone at its box of the latest key
// at or before `frame` (no tracking), and the faces and plates found in it. Same picture layout
// as blurPicture. `error`, when given, hears why asked-for detection did not run.
std::vector<BlurredRegion> blurStill(cv::Mat& picture, int frame, const PrivacyOptions& options,
                                     std::string* error = nullptr);

// The key of a zone in force at picture `frame`: its latest at or before it (of two at one frame
// the last given), or none.
const ZoneKey* keyAt(const Zone& zone, int frame);

// Whether the options blur anything at all (a zone, faces or plates).
bool blursAnything(const PrivacyOptions& options);

// A hook on the BGRA pictures of several channels, the form the exports hand their pictures in:
// bytes B, G, R, A, `stride` bytes a row, the channel (0 front, 1 rear) and the picture's index
// in that channel's source.
using ChannelPictures = std::function<void(std::uint8_t* bgra, int width, int height, int stride,
                                           int channel, int frame)>;

// One PrivacyBlur per channel: channel i's pictures are blurred by options[i] (a channel past
// the end, or whose options blur nothing, is left alone). Each channel's pictures come in
// display order on one thread, as blurPicture wants them. Empty when no channel blurs anything.
ChannelPictures channelBlur(const std::vector<PrivacyOptions>& options);

} // namespace kv::enhance
