// Test helpers: box trees of files, decoding with FFmpeg's libraries, a scratch folder of the
// test program, the files in a folder and what a command prints.
#include "tests/tools/media_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace kv::testing {

// The process id in the folder name keeps test programs that run at the same time apart. Within
// one process the same name gives the same folder again, with whatever earlier calls left in it,
// because create_directories accepts a folder that already exists.
std::filesystem::path scratchFolder(const std::string& name) {
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::filesystem::path dir =
        std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path().string()) /
        (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Collects standard output only; the exit status is dropped, so a command that fails and one that
// prints nothing can look the same. Lines longer than the buffer arrive in pieces and are joined
// again by the appending.
std::string shellOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

// Names only, without the folder, and subfolders are listed too. Directory iteration has no fixed
// order, so the sort is what lets a test compare the result with a fixed list. A folder that
// cannot be opened throws.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The bytes 00 00 01 20 give 288.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool isContainer(const std::string& t) {
    return t == "moov" || t == "trak" || t == "mdia" || t == "minf" || t == "stbl" || t == "udta";
}

// Reads the boxes lying side by side in [pos, end) and calls itself for the inside of containers.
// Fewer than 8 bytes left over at the end are ignored, as they cannot hold a size and a type.
std::vector<BoxNode> parse(const std::vector<uint8_t>& d, uint64_t pos, uint64_t end) {
    std::vector<BoxNode> out;
    while (pos + 8 <= end) {
        BoxNode b;
        b.offset = pos;
        b.size = be32(&d[pos]);
        b.type.assign(reinterpret_cast<const char*>(&d[pos + 4]), 4);
        uint64_t header = 8;
        // A 32-bit size of 1 means the real size follows the type as 64 bits, which makes the
        // header 16 bytes long.
        if (b.size == 1 && pos + 16 <= end) {
            b.size = uint64_t(be32(&d[pos + 8])) << 32 | be32(&d[pos + 12]);
            header = 16;
        }
        // A size smaller than its own header, 0 included, would not carry pos past the header, so
        // the list ends here without this box.
        if (b.size < header) break;
        // A box that claims more than its surroundings hold is read only up to end, while size
        // keeps the claimed value. With pos 100, size 50 and end 120, stop is 120 and the next
        // pos, 150, ends the loop.
        const uint64_t stop = std::min<uint64_t>(pos + b.size, end);
        b.head.assign(d.begin() + long(pos + header),
                      d.begin() + long(std::min<uint64_t>(stop, pos + header + 16)));
        if (isContainer(b.type)) b.children = parse(d, pos + header, stop);
        out.push_back(std::move(b));
        pos += b.size;
    }
    return out;
}

// Depth first: a box's descendants are searched before its next sibling. The pointer leads into
// the given tree and is good only as long as that tree is unchanged.
const BoxNode* find(const std::vector<BoxNode>& boxes, const std::string& type) {
    for (const BoxNode& b : boxes) {
        if (b.type == type) return &b;
        if (const BoxNode* c = find(b.children, type)) return c;
    }
    return nullptr;
}

} // namespace

const BoxNode* BoxNode::child(const std::string& t) const {
    for (const BoxNode& c : children)
        if (c.type == t) return &c;
    return nullptr;
}

std::vector<std::string> BoxNode::childTypes() const {
    return types(children);
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<BoxNode> boxTree(const std::vector<uint8_t>& data) {
    return parse(data, 0, data.size());
}

std::vector<std::string> types(const std::vector<BoxNode>& boxes) {
    std::vector<std::string> t;
    for (const BoxNode& b : boxes)
        t.push_back(b.type);
    return t;
}

// The boxes must come from these same bytes, since offsets are taken as positions in data. The
// result is empty when the type is not found or the box claims to run past the end. A box at
// offset 32 with size 24 gives bytes 40 to 55.
std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& data, const std::vector<BoxNode>& boxes,
                               const std::string& type) {
    const BoxNode* b = find(boxes, type);
    if (!b || b->offset + b->size > data.size()) return {};
    return {data.begin() + long(b->offset + 8), data.begin() + long(b->offset + b->size)};
}

int countVideoPackets(const std::string& path) {
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return -1;
    // Stays -1 until a video stream is found, so 0 means a stream without packets and -1 a file
    // without a usable stream.
    int count = -1;
    if (avformat_find_stream_info(fc, nullptr) >= 0) {
        const int video = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            count = 0;
            AVPacket* pkt = av_packet_alloc();
            while (av_read_frame(fc, pkt) >= 0) {
                count += pkt->stream_index == video;
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
        }
    }
    avformat_close_input(&fc);
    return count;
}

namespace {

// Decodes every frame of the best stream of one kind, handing each to onFrame; false when the
// file or the stream cannot be opened.
template <typename OnFrame>
bool decodeStream(const std::string& path, AVMediaType type, OnFrame onFrame) {
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(fc, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(fc, type, -1, -1, &codec, 0);
    if (stream < 0) {
        avformat_close_input(&fc);
        return false;
    }
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fc->streams[stream]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // One packet can yield no frame or several, so the decoder is emptied after each packet. The
    // same frame object is refilled every time; onFrame must copy what it wants to keep.
    auto drain = [&]() {
        while (avcodec_receive_frame(dec, frame) >= 0)
            onFrame(dec, frame);
    };
    while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) drain();
        av_packet_unref(pkt);
    }
    // The null packet tells the decoder that the input is over, and it then hands out the frames
    // it was holding back. Without it the last frames could be missing.
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fc);
    return true;
}

} // namespace

// For each frame, check is called once per size, in the order of sizes, with the frame's index
// from 0. Three frames and two sizes make six calls and return 3. The pixels are overwritten by
// the next frame, so check must copy any it keeps.
int forEachScaledFrameRaw(const std::string& path, const std::vector<Size>& sizes, FrameCheck check,
                          void* ctx) {
    std::vector<std::vector<uint8_t>> buffers(sizes.size());
    int decoded = 0;
    const bool opened =
        decodeStream(path, AVMEDIA_TYPE_VIDEO, [&](AVCodecContext*, AVFrame* frame) {
            for (size_t i = 0; i < sizes.size(); ++i) {
                const Size s = sizes[i];
                buffers[i].resize(size_t(s.width) * s.height * 4);
                // Built anew for each frame from that frame's own size and format, so a change in
                // mid-stream is followed.
                SwsContext* sws = sws_getContext(
                    frame->width, frame->height, AVPixelFormat(frame->format), s.width, s.height,
                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* dst[1] = {buffers[i].data()};
                const int dstStride[1] = {s.width * 4};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                sws_freeContext(sws);
                check(ctx, decoded, s.width, s.height, buffers[i].data(), s.width * 4);
            }
            ++decoded;
        });
    return opened ? decoded : -1;
}

// Returns the first channel only, and nothing for sample formats other than float and 16-bit.
// sampleRate may be null, and is left untouched when no frame is decoded.
std::vector<float> decodeAudio(const std::string& path, int* sampleRate) {
    std::vector<float> out;
    decodeStream(path, AVMEDIA_TYPE_AUDIO, [&](AVCodecContext* dec, AVFrame* frame) {
        if (sampleRate) *sampleRate = dec->sample_rate;
        if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT) {
            const float* p = reinterpret_cast<const float*>(frame->data[0]);
            // Interleaved samples sit side by side, so in stereo the first channel is at 0, 2, 4;
            // in a planar format data[0] holds that channel alone and the step is 1.
            const int step = frame->format == AV_SAMPLE_FMT_FLT ? frame->ch_layout.nb_channels : 1;
            for (int i = 0; i < frame->nb_samples; ++i)
                out.push_back(p[i * step]);
        } else if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16) {
            const int16_t* p = reinterpret_cast<const int16_t*>(frame->data[0]);
            const int step = frame->format == AV_SAMPLE_FMT_S16 ? frame->ch_layout.nb_channels : 1;
            // Scales to the range of the float formats: -32768 becomes -1.0 and 16384 becomes 0.5.
            for (int i = 0; i < frame->nb_samples; ++i)
                out.push_back(static_cast<float>(p[i * step]) / 32768.0f);
        }
    });
    return out;
}

} // namespace kv::testing
