// Owning holders for FFmpeg's contexts, frames and packets, each freed by its own function.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace kv::av {

// An input opened by avformat_open_input.
struct InputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// An output made by avformat_alloc_output_context2, with the file it opened, if any.
struct OutputClose {
    void operator()(AVFormatContext* c) const {
        if (!c) return;
        if (c->pb && !(c->flags & AVFMT_FLAG_CUSTOM_IO)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CodecParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResamplerFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputClose>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;

// The largest single allocation FFmpeg may make, for the whole process. A few bytes of a
// hostile sample table can give millions of samples one size and put them all in one chunk, and
// the demuxer would write an index entry for each, gigabytes; no recording we open needs an
// allocation near this, so such a file opens without an index (and is told as unreadable).
inline constexpr std::size_t kMaxAllocation = std::size_t(256) << 20;
inline void limitAllocations() {
    av_max_alloc(kMaxAllocation);
}

// FFmpeg's text for an error code.
inline std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// A converter between sizes and formats on `threads` slice threads (0: as many as the machine
// has); null when FFmpeg refuses the set-up.
inline SwsContext* makeScaler(int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df,
                              int flags, int threads) {
    SwsContext* c = sws_alloc_context();
    if (!c) return nullptr;
    av_opt_set_int(c, "srcw", sw, 0);
    av_opt_set_int(c, "srch", sh, 0);
    av_opt_set_int(c, "src_format", sf, 0);
    av_opt_set_int(c, "dstw", dw, 0);
    av_opt_set_int(c, "dsth", dh, 0);
    av_opt_set_int(c, "dst_format", df, 0);
    av_opt_set_int(c, "sws_flags", flags, 0);
    av_opt_set_int(c, "threads", threads, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    return c;
}

} // namespace kv::av
