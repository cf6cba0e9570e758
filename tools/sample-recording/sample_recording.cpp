// Encodes the sample recordings with FFmpeg's libraries and adds the camera's boxes.
#include "tools/sample-recording/sample_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "ffmpeg/holders.h"

#include "tools/framecode/framecode.h"
#include "tools/sample-recording/picture.h"

#if defined(KV_HAVE_SIGNING)
#include "tools/signing/signing.h"
#endif

namespace kv::samplerec {
namespace {

constexpr double kToneAmplitude = 0.25; // -12 dBFS peak

using av::avError;
using FormatCloser = av::OutputClose;
using CodecCloser = av::CodecContextFree;
using FrameCloser = av::FrameFree;
using PacketCloser = av::PacketFree;

// Copies row by row because linesize may exceed the picture width where FFmpeg pads rows for
// alignment, while the Canvas planes are packed. The frame must already be allocated at the canvas
// size and be writable.
void copyToFrame(const Canvas& c, AVFrame* f) {
    for (int row = 0; row < c.height; ++row)
        std::memcpy(f->data[0] + static_cast<long>(row) * f->linesize[0],
                    c.y.data() + static_cast<size_t>(row) * c.width, c.width);
    const int cw = c.width / 2;
    for (int row = 0; row < c.height / 2; ++row) {
        std::memcpy(f->data[1] + static_cast<long>(row) * f->linesize[1],
                    c.u.data() + static_cast<size_t>(row) * cw, cw);
        std::memcpy(f->data[2] + static_cast<long>(row) * f->linesize[2],
                    c.v.data() + static_cast<size_t>(row) * cw, cw);
    }
}

// Sends one frame (or the flush marker) and writes every packet the encoder gives back.
bool encodeAndWrite(AVFormatContext* oc, AVCodecContext* codec, AVStream* stream, AVFrame* frame,
                    AVPacket* pkt, std::string* error) {
    // A null frame puts the encoder into draining mode, after which it accepts no further frames,
    // so each encoder is flushed once, after its last frame.
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0) {
        *error = "encoding failed: " + avError(rc);
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(codec, pkt);
        // EAGAIN means the encoder wants more input before it gives another packet, and EOF that a
        // flush has handed out everything. Both are the normal way out of the loop, and one frame
        // may yield no packet or several.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            *error = "encoding failed: " + avError(rc);
            return false;
        }
        // The encoder counts in its own time base, but avformat_write_header may have changed the
        // stream's. With 1/30 on the encoder and 1/15360 on the stream, timestamp 1 becomes 512.
        av_packet_rescale_ts(pkt, codec->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        // The muxer takes over the packet's reference and leaves `pkt` blank, so the same packet
        // can be received into again on the next turn.
        rc = av_interleaved_write_frame(oc, pkt);
        if (rc < 0) {
            *error = "writing failed: " + avError(rc);
            return false;
        }
    }
}

std::string caption(const Options& o, int frame) {
    // Integer division keeps the clock on whole seconds: at 30 fps frames 0 to 29 show the start
    // time and frame 30 shows one second later. The lower bound of 1 keeps the divisor from being
    // zero.
    const std::tm at = momentAfter(o.start, frame / std::max(1, o.fps));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %04d-%02d-%02d %02d:%02d:%02d", o.front ? "FRONT" : "REAR",
                  at.tm_year + 1900, at.tm_mon + 1, at.tm_mday, at.tm_hour, at.tm_min, at.tm_sec);
    return buf;
}

// FFmpeg's encoder of each sound coding. ADPCM IMA is QuickTime's form ("ima4"), 64 samples a
// block, as cameras writing MOV store it.
const char* soundEncoderFor(Sound sound) {
    switch (sound) {
    case Sound::Pcm:
        return "pcm_s16le";
    case Sound::AdpcmIma:
        return "adpcm_ima_qt";
    case Sound::Mp3:
        return "libmp3lame";
    case Sound::Aac:
        break;
    }
    return "aac";
}

// The encoder's sample format the tone is written in: float where it takes float, else 16-bit.
AVSampleFormat toneFormat(const AVCodec* encoder) {
    AVSampleFormat chosen = AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = encoder->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
        if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) chosen = *f;
    }
    return chosen;
}

// Bit rates the coders take at each sample rate (MP3 at 8 to 24 kHz allows at most 64 kbit/s).
int64_t soundBitRate(Sound sound, int rate) {
    if (sound == Sound::Mp3) return rate >= 32000 ? 128000 : rate >= 16000 ? 64000 : 32000;
    return 96000;
}

// Encodes pictures and tone into `path` with FFmpeg's muxer (moov after mdat).
bool encodeMedia(const std::string& path, const Options& o, int frames, bool* opened,
                 std::string* error) {
    const bool mov = o.format == Container::Mov;
    AVFormatContext* rawOc = nullptr;
    int rc = avformat_alloc_output_context2(&rawOc, nullptr, mov ? "mov" : "mp4", path.c_str());
    std::unique_ptr<AVFormatContext, FormatCloser> oc(rawOc);
    if (rc < 0 || !oc) {
        *error = "cannot set up the muxer: " + avError(rc);
        return false;
    }
    oc->flags |= AVFMT_FLAG_BITEXACT; // no encoder tag, no wall-clock times: same bytes every run

    const bool hevc = o.codec == Codec::Hevc;
    const char* encoderName = hevc ? "libx265" : "libx264";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    const char* soundEncoderName = soundEncoderFor(o.sound);
    const AVCodec* soundEncoder = avcodec_find_encoder_by_name(soundEncoderName);
    if (!encoder || !soundEncoder) {
        *error =
            std::string("FFmpeg lacks the ") + encoderName + " or " + soundEncoderName + " encoder";
        return false;
    }
    // MP4 takes MP3 of MPEG-1 and -2 only (16 kHz and up), not the 8 and 11.025 kHz of MPEG-2.5.
    if (avformat_query_codec(oc->oformat, soundEncoder->id, FF_COMPLIANCE_NORMAL) != 1 ||
        (o.sound == Sound::Mp3 && !mov && o.sampleRate < 16000)) {
        *error = std::string(soundName(o.sound)) + " sound at " + std::to_string(o.sampleRate) +
                 " Hz cannot be stored in " + (mov ? "MOV" : "MP4") + " (try --format mov)";
        return false;
    }
    const int rate = o.sampleRate;

    std::unique_ptr<AVCodecContext, CodecCloser> video(avcodec_alloc_context3(encoder));
    video->width = o.width;
    video->height = o.height;
    video->time_base = AVRational{1, o.fps};
    video->framerate = AVRational{o.fps, 1};
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->gop_size = o.fps; // a key frame every second, as a camera writes them
    // No composition offsets unless asked: the camera's files have no "ctts".
    video->max_b_frames = o.bFrames;
    const long pixels = static_cast<long>(o.width) * o.height;
    const int kbps = o.bitrateKbps > 0
                         ? o.bitrateKbps
                         : static_cast<int>(std::clamp(pixels * 4 / 1000, 500L, 8000L));
    video->bit_rate = static_cast<int64_t>(kbps) * 1000;
    // A fixed count, not one per core: x264's frame threads give the same bytes for the same
    // count on any machine.
    video->thread_count = o.threads > 0 ? o.threads : (pixels > 640L * 480 ? 4 : 1);
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(video->priv_data, "preset", "ultrafast", 0);
    if (hevc) {
        // x265 ignores max_b_frames; one frame thread and no pool give the same bytes on any
        // machine. "hev1" may carry its parameter sets in the stream, so they are repeated there.
        const std::string params = "bframes=" + std::to_string(o.bFrames) +
                                   ":frame-threads=1:pools=none:log-level=error" +
                                   (o.hev1 ? ":repeat-headers=1" : "");
        av_opt_set(video->priv_data, "x265-params", params.c_str(), 0);
        video->codec_tag = o.hev1 ? MKTAG('h', 'e', 'v', '1') : MKTAG('h', 'v', 'c', '1');
    }
    rc = avcodec_open2(video.get(), encoder, nullptr);
    if (rc < 0) {
        *error = std::string("cannot open the ") + encoderName + " encoder: " + avError(rc);
        return false;
    }

    std::unique_ptr<AVCodecContext, CodecCloser> audio(avcodec_alloc_context3(soundEncoder));
    audio->sample_fmt = toneFormat(soundEncoder);
    audio->sample_rate = rate;
    av_channel_layout_default(&audio->ch_layout, 1);
    audio->bit_rate = soundBitRate(o.sound, rate);
    audio->time_base = AVRational{1, rate};
    audio->flags |= AV_CODEC_FLAG_BITEXACT;
    if (o.sound == Sound::Aac) av_opt_set(audio->priv_data, "aac_coder", "fast", 0);
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(audio.get(), soundEncoder, nullptr);
    if (rc < 0) {
        *error = std::string("cannot open the ") + soundEncoderName + " encoder: " + avError(rc);
        return false;
    }

    AVStream* vs = avformat_new_stream(oc.get(), nullptr);
    AVStream* as = avformat_new_stream(oc.get(), nullptr);
    if (!vs || !as) {
        *error = "out of memory";
        return false;
    }
    vs->time_base = video->time_base;
    as->time_base = audio->time_base;
    avcodec_parameters_from_context(vs->codecpar, video.get());
    avcodec_parameters_from_context(as->codecpar, audio.get());

    rc = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        *error = "cannot create " + path + ": " + avError(rc);
        return false;
    }
    *opened = true;
    AVDictionary* muxerOptions = nullptr;
    // Offsets relative to each fragment, so the index in front can be tidied without moving them.
    if (o.fragmented)
        av_dict_set(&muxerOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    rc = avformat_write_header(oc.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    if (rc < 0) {
        *error = "cannot write the header: " + avError(rc);
        return false;
    }

    std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = o.width;
    picture->height = o.height;
    av_frame_get_buffer(picture.get(), 0);
    std::unique_ptr<AVFrame, FrameCloser> sound(av_frame_alloc());
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    // Encoders that take only whole frames get the last one filled up with silence.
    const bool wholeFrames = audio->frame_size > 0 &&
                             !(soundEncoder->capabilities &
                               (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    sound->format = audio->sample_fmt;
    sound->sample_rate = rate;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    sound->nb_samples = frameSize;
    av_frame_get_buffer(sound.get(), 0);
    if (!pkt || !picture->data[0] || !sound->data[0]) {
        *error = "out of memory";
        return false;
    }

    SceneRenderer scene(o.front, o.width, o.height, o.detail);
    Canvas canvas(o.width, o.height);
    const double soundSeconds =
        o.soundSeconds > 0 ? o.soundSeconds : static_cast<double>(frames) / o.fps;
    const int64_t toneSamples = std::llround(soundSeconds * rate);
    const int64_t totalSamples =
        wholeFrames ? (toneSamples + frameSize - 1) / frameSize * frameSize : toneSamples;
    int frame = 0;
    int64_t sample = 0;
    while (frame < frames || sample < totalSamples) {
        // Feed whichever stream is behind so the muxer interleaves without piling up packets.
        const bool videoNext =
            frame < frames && (sample >= totalSamples || static_cast<double>(frame) / o.fps <=
                                                             static_cast<double>(sample) / rate);
        if (videoNext) {
            scene.render(canvas, frame, caption(o, frame));
            av_frame_make_writable(picture.get());
            copyToFrame(canvas, picture.get());
            framecode::encodeFrameIndexYuv420(picture->data[0], picture->linesize[0],
                                              picture->data[1], picture->linesize[1],
                                              picture->data[2], picture->linesize[2], o.width,
                                              o.height, frame + o.frameCodeOffset);
            picture->pts = frame;
            if (!encodeAndWrite(oc.get(), video.get(), vs, picture.get(), pkt.get(), error))
                return false;
            ++frame;
        } else {
            av_frame_make_writable(sound.get());
            const int n = static_cast<int>(std::min<int64_t>(frameSize, totalSamples - sample));
            sound->nb_samples = n;
            for (int i = 0; i < n; ++i) {
                const double t = static_cast<double>(sample + i) / rate;
                const double peak = o.toneRamp ? toneRampPeak(t / soundSeconds) : kToneAmplitude;
                const double v =
                    sample + i < toneSamples ? peak * std::sin(2.0 * M_PI * o.toneHz * t) : 0;
                if (audio->sample_fmt == AV_SAMPLE_FMT_FLTP ||
                    audio->sample_fmt == AV_SAMPLE_FMT_FLT)
                    reinterpret_cast<float*>(sound->data[0])[i] = static_cast<float>(v);
                else
                    reinterpret_cast<int16_t*>(sound->data[0])[i] =
                        static_cast<int16_t>(std::lround(v * 32767));
            }
            sound->pts = sample;
            if (!encodeAndWrite(oc.get(), audio.get(), as, sound.get(), pkt.get(), error))
                return false;
            sample += n;
        }
    }
    if (!encodeAndWrite(oc.get(), video.get(), vs, nullptr, pkt.get(), error)) return false;
    if (!encodeAndWrite(oc.get(), audio.get(), as, nullptr, pkt.get(), error)) return false;
    rc = av_write_trailer(oc.get());
    if (rc < 0) {
        *error = "cannot finish the file: " + avError(rc);
        return false;
    }
    return true;
}

// Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void setBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// `offset` counts from the start of the file, and `size` includes the header, so offset + size is
// where the next box begins.
struct TopBox {
    uint64_t offset = 0, size = 0;
    std::string type;
};

// Walks the file by reading headers only and seeking past the contents, so a large mdat costs
// nothing. An unreadable file gives an empty list and a bad header ends the walk with the boxes
// found so far; callers notice because the box they look for is absent.
std::vector<TopBox> topLevel(const std::string& path) {
    std::vector<TopBox> boxes;
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return boxes;
    uint64_t pos = 0;
    while (pos + 8 <= fileSize) {
        uint8_t h[16];
        in.seekg(static_cast<std::streamoff>(pos));
        if (!in.read(reinterpret_cast<char*>(h), 8)) break;
        uint64_t size = be32(h);
        // A 32-bit size of 1 says the real length follows the type as 64 bits, as in the header
        // widenMdatHeader writes. A size of 0 means the box runs to the end of the file.
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(h + 8), 8)) break;
            size = (uint64_t(be32(h + 8)) << 32) | be32(h + 12);
        } else if (size == 0) {
            size = fileSize - pos;
        }
        // A box cannot be smaller than its own header, and a size of 0 here would keep the loop at
        // the same position forever.
        if (size < 8) break;
        boxes.push_back({pos, size, std::string(reinterpret_cast<char*>(h + 4), 4)});
        pos += size;
    }
    return boxes;
}

// Boxes the camera's own files hold inside moov. FFmpeg adds more (a "udta" with "meta" in MP4,
// the AAC track's "sgpd"/"sbgp" roll groups) that would stop readers knowing only these, so
// they are dropped. Kept because the file needs them: "co64" (FFmpeg writes it only past
// 4 GiB), "ctts" (only with B-frames) and "mvex" (only in fragmented files).
const std::set<std::string>& cameraMoovTypes() {
    static const std::set<std::string> types = {
        "moov", "trak", "mdia", "minf", "stbl", "hdlr", "stsz", "free", "junk", "wide",
        "uuid", "pnot", "mvhd", "iods", "tkhd", "edts", "mdhd", "vmhd", "smhd", "dinf",
        "stsd", "stts", "stsc", "stco", "stss", "co64", "ctts", "mvex"};
    return types;
}

// Only these are searched for unwanted children. Other kept boxes, such as "edts", "dinf" and
// "stsd", hold boxes too but are copied whole, so nothing inside them is filtered.
bool isContainer(const std::string& type) {
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl";
}

// Visits each whole child of a container box: visit(offset, size, kept), kept telling whether
// the camera's files hold its type.
template <typename Visit> void forEachChild(const uint8_t* data, size_t size, Visit visit) {
    size_t pos = 8;
    while (pos + 8 <= size) {
        const uint32_t childSize = be32(data + pos);
        if (childSize < 8 || pos + childSize > size) break;
        const std::string childType(reinterpret_cast<const char*>(data + pos + 4), 4);
        visit(pos, childSize, cameraMoovTypes().count(childType) > 0);
        pos += childSize;
    }
}

// Copies a box, dropping children of containers that the camera's files never hold.
std::vector<uint8_t> filterBox(const uint8_t* data, size_t size) {
    if (!isContainer(std::string(reinterpret_cast<const char*>(data + 4), 4)))
        return {data, data + size};
    std::vector<uint8_t> out(data, data + 8);
    forEachChild(data, size, [&](size_t pos, uint32_t childSize, bool kept) {
        if (!kept) return;
        const std::vector<uint8_t> child = filterBox(data + pos, childSize);
        out.insert(out.end(), child.begin(), child.end());
    });
    setBe32(out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

// filterBox in place: a dropped child becomes a "free" box of its size, so nothing after it
// moves (a fragmented file's fragment index holds absolute offsets).
void blankBox(uint8_t* data, size_t size) {
    if (!isContainer(std::string(reinterpret_cast<const char*>(data + 4), 4))) return;
    forEachChild(data, size, [&](size_t pos, uint32_t childSize, bool kept) {
        if (kept) {
            blankBox(data + pos, childSize);
        } else {
            std::memcpy(data + pos + 4, "free", 4);
            std::memset(data + pos + 8, 0, childSize - 8);
        }
    });
}

bool readRange(const std::string& path, uint64_t offset, uint64_t size, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    out.resize(size);
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)));
}

// An iTunes-style metadata box as other muxers put into udta: version and flags, a "mdir"
// handler and an empty item list.
std::vector<uint8_t> metaBox() {
    // Offsets count from the start of the payload: version and flags take 4 bytes and a zero field
    // 4 more, which puts the handler type at 8 and the manufacturer at 12.
    std::vector<uint8_t> hdlr(24, 0);
    std::memcpy(hdlr.data() + 8, "mdir", 4);
    std::memcpy(hdlr.data() + 12, "appl", 4);
    hdlr.push_back(0); // empty name
    std::vector<uint8_t> payload(4, 0);
    const std::vector<uint8_t> h = makeBox("hdlr", hdlr), ilst = makeBox("ilst", {});
    payload.insert(payload.end(), h.begin(), h.end());
    payload.insert(payload.end(), ilst.begin(), ilst.end());
    return makeBox("meta", payload);
}

// Rewrites everything from moov on: moov without FFmpeg's extras (and with the camera boxes in
// its udta when asked), the camera boxes at the top level when asked, then MD5J. A fragmented
// file's moov comes first: it is tidied in place and the camera boxes follow the fragments.
bool addCameraBoxes(const std::string& path, const Options& o, const Drive& drive,
                    std::string* error) {
    const std::vector<TopBox> boxes = topLevel(path);
    auto moov =
        std::find_if(boxes.begin(), boxes.end(), [](const TopBox& b) { return b.type == "moov"; });
    if (moov == boxes.end() || moov->size > 0xFFFFFFFFu) {
        *error = "the muxer wrote no usable moov";
        return false;
    }
    std::vector<uint8_t> moovBytes;
    if (!readRange(path, moov->offset, moov->size, moovBytes)) {
        *error = "cannot read back " + path;
        return false;
    }
    std::vector<uint8_t> tail;
    uint64_t tailAt = moov->offset;
    if (o.fragmented) {
        blankBox(moovBytes.data(), moovBytes.size());
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(moov->offset));
        f.write(reinterpret_cast<const char*>(moovBytes.data()),
                static_cast<std::streamsize>(moovBytes.size()));
        if (!f.flush()) {
            *error = "cannot rewrite " + path;
            return false;
        }
        tailAt = boxes.back().offset + boxes.back().size;
    } else {
        tail = filterBox(moovBytes.data(), moovBytes.size());
    }
    if (o.cameraBoxes) {
        const std::vector<uint8_t> camera = cameraBoxes(drive, o.start, o.front);
        if (o.boxes == BoxPlacement::Udta) {
            std::vector<uint8_t> children = o.udtaMeta ? metaBox() : std::vector<uint8_t>{};
            children.insert(children.end(), camera.begin(), camera.end());
            const std::vector<uint8_t> udta = makeBox("udta", children);
            tail.insert(tail.end(), udta.begin(), udta.end());
            setBe32(tail.data(), static_cast<uint32_t>(tail.size()));
        } else {
            tail.insert(tail.end(), camera.begin(), camera.end());
        }
        // The signature is written over the zeros once the file is complete.
        const std::vector<uint8_t> md5j = makeBox("MD5J", std::vector<uint8_t>(32, 0));
        tail.insert(tail.end(), md5j.begin(), md5j.end());
    }
    std::error_code ec;
    std::filesystem::resize_file(path, tailAt, ec);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
    out.close();
    if (ec || !out) {
        *error = "cannot rewrite " + path;
        return false;
    }
    return true;
}

// Turns the 8-byte placeholder FFmpeg writes before mdat ("free" or "wide") and the mdat
// header into one 16-byte header with a 64-bit length; the media data stays where it was.
bool widenMdatHeader(const std::string& path, std::string* error) {
    const std::vector<TopBox> boxes = topLevel(path);
    // Starts at 1 because the placeholder is the box just before mdat.
    for (size_t i = 1; i < boxes.size(); ++i) {
        if (boxes[i].type != "mdat") continue;
        const TopBox& gap = boxes[i - 1];
        if ((gap.type != "free" && gap.type != "wide") || gap.size != 8) break;
        // The new box starts 8 bytes earlier and ends at the same place. With the placeholder at
        // 32 and an mdat of 1000 bytes at 40, the result is a box of 1008 bytes at 32, and the
        // media data begins at 48 as before.
        const uint64_t size = boxes[i].size + 8;
        uint8_t header[16];
        setBe32(header, 1);
        std::memcpy(header + 4, "mdat", 4);
        setBe32(header + 8, static_cast<uint32_t>(size >> 32));
        setBe32(header + 12, static_cast<uint32_t>(size));
        // Opened for reading as well as writing, since an output-only stream would empty the file.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(gap.offset));
        f.write(reinterpret_cast<const char*>(header), 16);
        if (f) return true;
        break;
    }
    *error = "cannot widen the mdat header of " + path;
    return false;
}

// Junk over the middle fifth of the media data, as a failing card gives back a damaged
// stretch: the pictures there decode with errors, the index stays whole.
bool damageMediaData(const std::string& path, const TopBox& mdat, std::string* error) {
    const uint64_t payload = mdat.size - 16;
    // Of a payload of 1000 bytes, those from 400 to 599 are overwritten. The file's length and all
    // box headers stay the same.
    const uint64_t from = mdat.offset + 16 + payload * 2 / 5;
    std::string junk(static_cast<size_t>(payload / 5), '\0');
    uint32_t state = 12345;
    for (char& c : junk) {
        state = state * 1664525u + 1013904223u; // a fixed sequence: the same file every time
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        c = static_cast<char>(state >> 24);
    }
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(from));
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    if (f.flush()) return true;
    *error = "cannot damage " + path;
    return false;
}

// A power cut: the file ends with the media data (no moov), or inside it; or a damaged
// stretch inside the media data.
bool breakFile(const std::string& path, Broken broken, std::string* error) {
    // Expects a `broken` other than None: any value that is neither Damaged nor NoMoov takes the
    // cut inside the media data.
    const std::vector<TopBox> boxes = topLevel(path);
    auto mdat =
        std::find_if(boxes.begin(), boxes.end(), [](const TopBox& b) { return b.type == "mdat"; });
    if (mdat == boxes.end()) {
        *error = "no mdat to cut";
        return false;
    }
    if (broken == Broken::Damaged) return damageMediaData(path, *mdat, error);
    // NoMoov keeps the whole mdat and drops all that follows, the camera boxes included. The other
    // cut keeps six tenths of the payload while the mdat header still states the full length: at
    // offset 32 with size 1016, the file ends at 32 + 16 + 600 = 648.
    const uint64_t end = broken == Broken::NoMoov ? mdat->offset + mdat->size
                                                  : mdat->offset + 16 + (mdat->size - 16) * 6 / 10;
    std::error_code ec;
    std::filesystem::resize_file(path, end, ec);
    if (ec) {
        *error = "cannot cut " + path + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

const char* soundName(Sound sound) {
    switch (sound) {
    case Sound::Pcm:
        return "pcm";
    case Sound::AdpcmIma:
        return "adpcm";
    case Sound::Mp3:
        return "mp3";
    case Sound::Aac:
        break;
    }
    return "aac";
}

bool generateRecording(const std::string& path, const Options& o, Truth* truth,
                       std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (o.width < 64 || o.height < 64 || o.width % 2 || o.height % 2 || o.width > 4096 ||
        o.height > 4096) {
        *error = "width and height must be even and between 64 and 4096";
        return false;
    }
    if (o.bFrames < 0 || o.bFrames > 4 || (o.hev1 && o.codec != Codec::Hevc) ||
        (o.fragmented && o.cameraBoxes && o.boxes == BoxPlacement::Udta)) {
        *error = "B-frames must be 0-4, hev1 is an HEVC form, and a fragmented file carries the "
                 "camera boxes at the top level";
        return false;
    }
    if (o.fps < 1 || o.fps > 120 || !(o.seconds > 0) || o.seconds > 3600 || o.toneHz < 0 ||
        o.toneHz > 20000) {
        *error = "fps must be 1-120, seconds 0-3600 and the tone 0-20000 Hz";
        return false;
    }
    if (std::find(std::begin(kSampleRates), std::end(kSampleRates), o.sampleRate) ==
        std::end(kSampleRates)) {
        *error = "the sample rate must be 8000, 11025, 16000, 22050, 44100 or 48000";
        return false;
    }
    const int frames = std::max(1, static_cast<int>(std::lround(o.seconds * o.fps)));
    if (frames > framecode::kMaxIndex + 1) {
        *error = "too many frames for the frame-index strip";
        return false;
    }
    DriveSettings ds;
    ds.frames = frames;
    ds.fps = o.fps;
    ds.seed = o.seed;
    ds.south = o.south;
    ds.west = o.west;
    ds.impact = o.impact;
    ds.parked = o.parked;
    ds.start = o.start;
    ds.utcOffsetSeconds = o.utcOffsetSeconds;
    Drive drive = makeDrive(ds);

    // A half-written file is of no use to anyone: take it away on failure, but only once it is
    // ours (a file that could not be opened for writing stays as it was).
    bool opened = false;
    auto fail = [&]() {
        std::error_code ec;
        if (opened) std::filesystem::remove(path, ec);
        return false;
    };
    if (!encodeMedia(path, o, frames, &opened, error)) return fail();
    if (o.mdat64 && !widenMdatHeader(path, error)) return fail();
    if (!addCameraBoxes(path, o, drive, error)) return fail();
    bool signedFile = false;
#if defined(KV_HAVE_SIGNING)
    // The signature's top-level passes do not know fragments: a fragmented file stays unsigned.
    if (o.cameraBoxes && o.broken == Broken::None && !o.fragmented) {
        signedFile = kv::signing::signRecordingFile(path);
        if (!signedFile) {
            *error = "cannot sign " + path;
            return fail();
        }
    }
#endif
    if (o.broken != Broken::None && !breakFile(path, o.broken, error)) return fail();
    if (truth) {
        truth->frameCount = frames;
        truth->toneAmplitude = o.toneHz > 0 ? kToneAmplitude : 0;
        truth->drive = std::move(drive);
        truth->signedFile = signedFile;
    }
    return true;
}

bool writeTruthJson(const std::string& path, const Options& o, const Truth& t) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "{\n  \"frameCount\": %d,\n  \"fps\": %d,\n  \"width\": %d,\n  \"height\": %d,\n",
                 t.frameCount, o.fps, o.width, o.height);
    std::fprintf(f, "  \"channel\": \"%s\",\n  \"format\": \"%s\",\n  \"boxes\": \"%s\",\n",
                 o.front ? "front" : "rear", o.format == Container::Mov ? "mov" : "mp4",
                 !o.cameraBoxes                  ? "none"
                 : o.boxes == BoxPlacement::Udta ? "udta"
                                                 : "top");
    std::fprintf(
        f,
        "  \"seed\": %llu,\n  \"sound\": \"%s\",\n  \"sampleRate\": %d,\n  \"toneHz\": %g,\n"
        "  \"toneAmplitude\": %g,\n",
        static_cast<unsigned long long>(o.seed), soundName(o.sound), o.sampleRate, o.toneHz,
        t.toneAmplitude);
    std::fprintf(f, "  \"parked\": %s,\n  \"broken\": \"%s\",\n", o.parked ? "true" : "false",
                 o.broken == Broken::NoMoov      ? "no-moov"
                 : o.broken == Broken::Truncated ? "truncated"
                 : o.broken == Broken::Damaged   ? "damaged"
                                                 : "no");
    std::fprintf(f, "  \"impactFrame\": %d,\n  \"signed\": %s,\n  \"points\": [",
                 t.drive.impactFrame, t.signedFile ? "true" : "false");
    for (size_t i = 0; i < t.drive.points.size(); ++i) {
        const DrivePoint& p = t.drive.points[i];
        std::fprintf(f,
                     "%s\n    {\"sentence\": \"%s\", \"valid\": %s, \"latitude\": %.9f, "
                     "\"longitude\": %.9f, "
                     "\"speedKnots\": %.2f, \"course\": %.2f}",
                     i ? "," : "", p.sentence.c_str(), p.valid ? "true" : "false", p.latitude,
                     p.longitude, p.speedKnots, p.course);
    }
    std::fprintf(f, "\n  ],\n  \"samples\": [");
    for (size_t i = 0; i < t.drive.samples.size(); ++i) {
        const SensorSample& g = t.drive.samples[i];
        std::fprintf(f, "%s\n    [%.6g, %.6g, %.6g]", i ? "," : "", g.x, g.y, g.z);
    }
    std::fprintf(f, "\n  ]\n}\n");
    return std::fclose(f) == 0;
}

} // namespace kv::samplerec
