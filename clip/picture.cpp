// One picture of a recording: the index searched by time, then decoding from the key picture at
// or before it, counting the pictures as they come out.
#include "clip/picture.h"

#include <algorithm>

#include "ffmpeg/holders.h"
#include "metadata/byte_source.h"

namespace kv::clip {

namespace {

using av::avError;

// Times closer than this are the same moment.
constexpr double kSameMoment = 1e-6;

// Callers that want no reason pass null. The constant false lets a failing check set the message
// and leave in one statement.
bool failWith(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// The recording opened, with its video stream and picture count; false when either is missing.
bool open(const std::string& path, av::InputPtr& input, int& video, int& entries,
          std::string* error) {
    // The steps depend on each other: the stream number needs the opened file, the entry count
    // needs the stream. A return of true therefore promises a valid video stream and at least one
    // index entry, so callers may read entry 0 unchecked.
    if (!isReadableRegularFile(path)) return failWith(error, "cannot read " + path);
    av::limitAllocations();
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps FFmpeg from taking the start of a name with a colon, such as
    // 12:30.mp4, for a protocol.
    const int rc = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, nullptr);
    if (rc < 0) return failWith(error, "cannot read " + path + ": " + avError(rc));
    // Owned from here on, so the failing returns below close the file too.
    input.reset(raw);
    video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return failWith(error, path + " holds no video");
    entries = avformat_index_get_entries_count(raw->streams[video]);
    if (entries <= 0) return failWith(error, path + " has no index of its pictures");
    return true;
}

} // namespace

// Binary search over the index, which relies on its timestamps rising. A time before the first
// picture gives 0, one past the end the last index. On failure `count` is left untouched.
int pictureAt(const std::string& path, double seconds, int* count) {
    av::InputPtr input;
    int video = -1, entries = 0;
    if (!open(path, input, video, entries, nullptr)) return -1;
    AVStream* vs = input->streams[video];
    const std::int64_t t0 = avformat_index_get_entry(vs, 0)->timestamp;
    const double tb = av_q2d(vs->time_base);
    int lo = 0, hi = entries - 1;
    while (lo < hi) {
        // Rounded up, since lo = mid must make progress: with lo 3 and hi 4 a mid rounded down
        // stays 3 and the loop would never end.
        const int mid = (lo + hi + 1) / 2;
        if (double(avformat_index_get_entry(vs, mid)->timestamp - t0) * tb <= seconds + kSameMoment)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (count) *count = entries;
    return lo;
}

bool decodePicture(const std::string& path, int frame, Picture& out, std::string* error) {
    av::InputPtr input;
    int video = -1, entries = 0;
    if (!open(path, input, video, entries, error)) return false;
    if (frame < 0 || frame >= entries)
        return failWith(error, "picture " + std::to_string(frame) + " lies outside " + path);
    AVStream* vs = input->streams[video];
    // Later pictures build on earlier ones, so decoding has to begin at a key picture; entry 0
    // serves when none is marked.
    int key = frame;
    while (key > 0 && !(avformat_index_get_entry(vs, key)->flags & AVINDEX_KEYFRAME))
        --key;
    const std::int64_t keyTs = avformat_index_get_entry(vs, key)->timestamp;
    const AVCodec* codec = avcodec_find_decoder(vs->codecpar->codec_id);
    if (!codec) return failWith(error, "no decoder for the pictures of " + path);
    av::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    av::FramePtr decoded(av_frame_alloc());
    av::PacketPtr packet(av_packet_alloc());
    if (!decoder || !decoded || !packet) return failWith(error, "out of memory");
    int rc = avcodec_parameters_to_context(decoder.get(), vs->codecpar);
    if (rc >= 0) {
        decoder->pkt_timebase = vs->time_base;
        rc = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (rc < 0)
        return failWith(error, "cannot decode the pictures of " + path + ": " + avError(rc));
    av_seek_frame(input.get(), video, keyTs, AVSEEK_FLAG_BACKWARD);
    // With key 30 and frame 47, the 17 pictures 30 to 46 are dropped and the next one is kept.
    int next = key; // the index of the next picture the decoder gives
    bool flushed = false;
    for (;;) {
        rc = avcodec_receive_frame(decoder.get(), decoded.get());
        if (rc == 0) {
            if (next++ < frame) {
                av_frame_unref(decoded.get());
                continue;
            }
            break;
        }
        // EAGAIN asks for another packet. Once flushed there is none to give, so any result but a
        // picture ends the search.
        if (rc != AVERROR(EAGAIN) || flushed)
            return failWith(error, "picture " + std::to_string(frame) + " of " + path +
                                       " does not decode");
        rc = av_read_frame(input.get(), packet.get());
        // At the end of the file a null packet makes the decoder hand out the pictures it still
        // holds back, without which the last ones could not be reached.
        if (rc < 0) {
            flushed = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        const std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet.get(),
                                                                          av_packet_unref);
        const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        // The seek may land before the key picture; packets from there would add pictures and
        // shift the count. One with neither time is dropped as well, AV_NOPTS_VALUE being the
        // smallest value.
        if (packet->stream_index != video || dts < keyTs) continue;
        avcodec_send_packet(decoder.get(), packet.get());
    }
    const AVFrame* f = decoded.get();
    av::ScalerPtr toBgra(av::makeScaler(f->width, f->height, AVPixelFormat(f->format), f->width,
                                        f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, 1));
    if (!toBgra) return failWith(error, "cannot convert the pictures of " + path);
    // `out` is first written here, so a failed call leaves the caller's picture as it was.
    out.width = f->width;
    out.height = f->height;
    out.stride = f->width * 4;
    // Rows are packed without padding: 1920 by 1080 gives a stride of 7680 and 8294400 bytes.
    out.bgra.assign(std::size_t(out.stride) * out.height, 0);
    std::uint8_t* dst[4] = {out.bgra.data()};
    const int dstStride[4] = {out.stride};
    sws_scale(toBgra.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    return true;
}

} // namespace kv::clip
