// Private part of the clip export: the video of a clip decoded, drawn on and encoded again with
// libx264, for the burned-in time and speed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clip/clip.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kv::clip::detail {

class BurnIn {
public:
    BurnIn(PictureOverlay overlay, int channel, int firstFrame);
    ~BurnIn();
    BurnIn(const BurnIn&) = delete;
    BurnIn& operator=(const BurnIn&) = delete;

    // Sets up the decoder of `in` and the encoder of `out` (whose parameters it fills), before
    // the writer's header. False with the reason in `error`.
    bool open(const AVStream* in, AVStream* out, int globalHeader, std::string* error);
    // One packet of the source (times already moved to the clip's), or null at the end: every
    // picture it gives is drawn on, encoded and written to `writer`.
    bool send(const AVPacket* packet, AVFormatContext* writer, std::string* error);
    // Ends the source so far (its last pictures encoded and written) and decodes `in` from
    // here on, whose packets come with times in the encoder's time base; pictures of another
    // size are scaled to the encoder's. For a clip joined from several sources.
    bool nextSource(const AVStream* in, AVFormatContext* writer, std::string* error);

private:
    bool openDecoder(const AVStream* in, AVRational packetTimeBase, std::string* error);
    bool receive(AVFormatContext* writer, std::string* error);
    bool encode(const struct AVFrame* picture, AVFormatContext* writer, std::string* error);
    struct State;
    std::unique_ptr<State> s_;
    PictureOverlay overlay_;
    int channel_;
    int nextFrame_; // the source index of the next decoded picture
};

} // namespace kv::clip::detail
