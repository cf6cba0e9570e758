// Composed export: a stretch of a front recording and its rear twin (or of several recordings in
// turn, a trip) drawn into one picture (side by side, stacked, or the rear inset in a corner),
// encoded again with the front's sound copied, into one MP4. Plain C++ only: no Qt.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clip/clip.h"
#include "clip/trip.h"

namespace kv::clip {

enum class Layout { Side, Stack, Pip };
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };
enum class OutputSize { P720, P1080, Source }; // 1280x720, 1920x1080, the front's own size
enum class VideoCodec { H264, Hevc };          // libx264 or libx265

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ComposeRequest {
    std::string front;  // the front recording (bytes)
    std::string rear;   // its rear twin; empty: the front alone fills the picture
    std::string output; // the MP4 to write; replaced whole, or not at all
    double start = 0;   // seconds from the front's first picture
    double end = 0;     // after start; the export begins at the key picture at or before start
    Layout layout = Layout::Side;
    Corner corner = Corner::BottomRight; // where the rear goes in Layout::Pip
    double pipWidth = 0.3;               // the inset's width as a share of the picture's, 0.1..0.5
    bool mirror = false;                 // the rear flipped left to right, as seen in a mirror
    OutputSize size = OutputSize::P720;
    VideoCodec codec = VideoCodec::H264;
    int crf = 23;                    // the encoder's quality, 0 (best) .. 51
    std::string preset = "veryfast"; // the encoder's speed preset
    // Changes each channel's own picture before it is composed (the privacy blur): BGRA at the
    // source's size, the channel (0 front, 1 rear) and its source's picture index (counted on
    // across parts as the overlay's); every picture of the stretch of each channel passes once,
    // in display order, on the export's thread.
    PictureOverlay channelPictures;
    // Several recordings composed one after the other into the one output (a trip, or marks
    // across recordings): each part's pictures follow the last picture of the part before, the
    // time between two recordings left out, the sound of each front decoded and the joined
    // sound encoded again (AAC), so it runs on across a join. Empty: front, rear, start and end
    // above are the one part, its sound copied. The picture's layout
    // is the first part's (its rear's, from the first part that has one); where a part has no
    // rear its place stays black side by side or stacked, and the front is shown alone in a
    // picture-in-picture. A part's sound at another rate or channel count is converted to the
    // first part's; one that cannot be decoded is silent.
    std::vector<TripPart> parts;
    // Draws on every composed picture before it is encoded; its channel is 0 and its frame the
    // front source's picture index, counted on across parts (ComposePlan::frameBases). Called
    // on the export's thread.
    PictureOverlay overlay;
    // Where the overlay draws in a picture of that size; unset: anywhere. Set, the pictures are
    // composed in the encoder's own format and only these areas pass through BGRA for the
    // overlay (what it sees elsewhere is undefined), which spares two conversions of the whole.
    std::function<std::vector<Rect>(int width, int height)> overlayAreas;
};

// Where the channels go in the composed picture.
struct Geometry {
    int width = 0, height = 0; // the whole picture
    Rect front, rear;          // rear is empty when there is no rear channel
};

// The picture's size from `size` and the front's size (even numbers, as the encoders want);
// in Side and Stack each channel is fitted into its half keeping its shape, centred on black;
// in Pip the front fills the picture and the rear, pipWidth of its width, sits a small margin
// from its corner.
Geometry composeGeometry(const ComposeRequest& request, int frontWidth, int frontHeight,
                         int rearWidth, int rearHeight);

// The parts a request composes: its parts, or its one front and rear stretch.
std::vector<TripPart> partsOf(const ComposeRequest& request);

// What composeClip would compose, found without writing anything.
struct ComposePlan {
    // Without parts: the front's stretch and the rear's, as exportClip's; with parts: each
    // part's front stretch in turn. Or the error composeClip would give before it writes.
    Result result;
    // Per part, what the overlay's frame adds to the part's front picture index: 0 for the
    // first, then each the one before plus that part's last picture index plus one, so the
    // frames run on across a join where a part is taken to its end and the next from its
    // start.
    std::vector<int> frameBases;
};
ComposePlan planCompose(const ComposeRequest& request);
// What the hooks' frames add to the picture indexes of `front` in the composition (the first
// part of that file, which the plan must be of); -1 when no part is of it.
int frameBaseOf(const ComposeRequest& request, const ComposePlan& plan, const std::string& front);

// Writes the composed export to a temporary file beside the output and renames it into place
// when it is complete; on failure or cancel nothing is left. The result is the plan's, with
// the progress told over all the parts.
Result composeClip(const ComposeRequest& request, const Progress& progress = {});

// The composed export's file name for a front recording: its name without the extension, then
// "-composed.mp4".
std::string composedFileName(const std::string& front);

} // namespace kv::clip
