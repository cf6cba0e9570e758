// Clip export: the key picture at or before the start found in the video index, packets copied
// from there to the end with their times moved to zero, the writer's index tidied for the
// camera's readers and the camera boxes added with GPSR and SENS cut to the copied pictures.
#include "clip/clip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "clip/burnin.h"
#include "clip/clip_internal.h"
#include "clip/temporary.h"
#include "metadata/box.h"
#include "metadata/byte_source.h"
#include "metadata/file_io.h"
#include "metadata/recording.h"

#include "ffmpeg/holders.h"

namespace kv::clip {

namespace detail {

using kv::detail::be32;
using kv::detail::fourCC;

// A camera box larger than this is not the camera's; it is left out of the clip.
constexpr std::uint64_t kMaxCameraBox = 64u << 20;
// Times closer than this are the same moment (positions come from a clock in seconds).
constexpr double kSameMoment = 1e-6;

using av::avError;
using av::InputPtr;
using av::OutputPtr;
using av::PacketPtr;

// A time in a stream's ticks as a whole count; a source's time base or times may lie so far that
// it passes what a count can hold (or is no number): then it is the greatest, no end at all.
std::int64_t saturatedTicks(double ticks) {
    constexpr double kLimit = 9.2e18; // just below 2^63
    if (ticks <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    if (!(ticks < kLimit)) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(ticks);
}

bool fail(Result& result, Status status, std::string message) {
    result.status = status;
    result.error = std::move(message);
    return false;
}

std::vector<std::uint8_t> makeBox(std::uint32_t type, const std::uint8_t* payload,
                                  std::size_t size) {
    std::vector<std::uint8_t> box(8);
    const std::uint32_t length = static_cast<std::uint32_t>(size + 8);
    for (int i = 0; i < 4; ++i) {
        box[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        box[4 + i] = static_cast<std::uint8_t>(type >> (24 - 8 * i));
    }
    box.insert(box.end(), payload, payload + size);
    return box;
}

bool isPassedOnCameraBox(std::uint32_t type) {
    return type == fourCC("TIME") || type == fourCC("GPSI") || type == fourCC("FWVR") ||
           type == fourCC("ENCY") || type == fourCC("PICT");
}

bool readPayload(ByteSource& source, const kv::detail::BoxHeader& box,
                 std::vector<std::uint8_t>& out) {
    if (box.payloadLength() > kMaxCameraBox) return false;
    out.resize(std::size_t(box.payloadLength()));
    return source.read(box.payloadStart(), out.data(), out.size()) == out.size();
}

CameraBoxes readCameraBoxes(const std::string& path) {
    CameraBoxes boxes;
    FileSource source(path);
    if (!source.isOpen()) return boxes;
    std::vector<std::uint32_t> otherTypes;
    std::uint64_t pos = 0;
    while (auto box = kv::detail::readBoxHeader(source, pos, false)) {
        if (kv::detail::isWalkContainer(box->type)) {
            pos = box->payloadStart();
            continue;
        }
        switch (box->type) {
        case fourCC("GPSR"):
            boxes.hasGps = readPayload(source, *box, boxes.gps);
            break;
        case fourCC("SENS"):
            boxes.hasSensor = readPayload(source, *box, boxes.sensor);
            break;
        default:
            if (isPassedOnCameraBox(box->type) && box->length <= kMaxCameraBox) {
                std::vector<std::uint8_t> whole(std::size_t(box->length));
                if (source.read(box->start, whole.data(), whole.size()) != whole.size()) break;
                const auto at = std::find(otherTypes.begin(), otherTypes.end(), box->type);
                if (at == otherTypes.end()) {
                    otherTypes.push_back(box->type);
                    boxes.others.push_back(std::move(whole));
                } else {
                    boxes.others[std::size_t(at - otherTypes.begin())] = std::move(whole);
                }
            }
            break;
        }
        pos = box->end();
    }
    return boxes;
}

// The sentence records first..last (indices of front pictures) of a "GPSR" payload, their bytes
// as they were.
std::vector<std::uint8_t> cutTrack(const std::vector<std::uint8_t>& payload, int first, int last,
                                   int* kept) {
    const std::vector<std::string_view> texts = sentenceTexts(payload.data(), payload.size());
    std::vector<std::uint8_t> out;
    *kept = 0;
    for (int i = first; i <= last && i < int(texts.size()); ++i) {
        const std::uint8_t* record = reinterpret_cast<const std::uint8_t*>(texts[i].data()) - 8;
        const std::size_t n = std::size_t(record[4]) | std::size_t(record[5]) << 8 |
                              std::size_t(record[6]) << 16 | std::size_t(record[7]) << 24;
        out.insert(out.end(), record, record + 8 + n);
        ++*kept;
    }
    return out;
}

// The samples first..last of a "SENS" payload.
std::vector<std::uint8_t> cutSamples(const std::vector<std::uint8_t>& payload, int first, int last,
                                     int* kept) {
    const int count = sampleCountForSize(std::int64_t(payload.size()));
    const int end = std::min(last + 1, count);
    *kept = std::max(0, end - first);
    if (*kept == 0) return {};
    return {payload.begin() + std::ptrdiff_t(first) * kAccelSampleSize,
            payload.begin() + std::ptrdiff_t(end) * kAccelSampleSize};
}

// Opens a source and finds the key picture at or before start and the picture shown at end.
// Only the front channel's range is checked against its length; a shorter rear channel ends
// with its last picture.
bool planChannel(const Channel& channel, const Request& request, bool strict, Plan& p,
                 Result& result) {
    if (!isReadableRegularFile(channel.source))
        return fail(result, Status::ReadFailed, "cannot read " + channel.source);
    kv::av::limitAllocations();
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, ("file:" + channel.source).c_str(), nullptr, nullptr);
    if (rc < 0)
        return fail(result, Status::ReadFailed,
                    "cannot read " + channel.source + ": " + avError(rc));
    p.input.reset(raw);
    p.video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    p.audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (p.video < 0) return fail(result, Status::ReadFailed, channel.source + " holds no video");
    AVStream* vs = raw->streams[p.video];
    const int entries = avformat_index_get_entries_count(vs);
    if (entries <= 0)
        return fail(result, Status::ReadFailed, channel.source + " has no index of its pictures");
    const std::int64_t t0 = avformat_index_get_entry(vs, 0)->timestamp;
    const double tb = av_q2d(vs->time_base);
    auto seconds = [&](int i) {
        return double(avformat_index_get_entry(vs, i)->timestamp - t0) * tb;
    };
    const double lastStart = seconds(entries - 1);
    const double framePeriod = entries > 1
                                   ? lastStart / (entries - 1)
                                   : (vs->avg_frame_rate.num ? 1 / av_q2d(vs->avg_frame_rate) : 0);
    // The player's duration is the container's, which a longer sound track may stretch past
    // the pictures: a mark at its very end still lies inside.
    const double length = std::max(lastStart + framePeriod,
                                   raw->duration > 0 ? double(raw->duration) / AV_TIME_BASE : 0);
    if (!(request.start >= 0) || !(request.end > request.start))
        return fail(result, Status::BadRange, "the clip's end must come after its start");
    if (request.start > lastStart + kSameMoment || (strict && request.end > length + kSameMoment)) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%.2f s to %.2f s lies outside the %.2f s of ",
                      request.start, request.end, length);
        return fail(result, Status::BadRange, buf + channel.source);
    }
    auto lastAtOrBefore = [&](double t) {
        int lo = 0, hi = entries - 1; // seconds(lo) <= t holds for lo = 0 since t >= 0
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (seconds(mid) <= t + kSameMoment)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    };
    const int startFrame = lastAtOrBefore(request.start);
    const int lastFrame = lastAtOrBefore(request.end);
    int key = startFrame;
    while (key > 0 && !(avformat_index_get_entry(vs, key)->flags & AVINDEX_KEYFRAME))
        --key;
    p.firstTs = avformat_index_get_entry(vs, key)->timestamp;
    p.lastTs = avformat_index_get_entry(vs, lastFrame)->timestamp;
    p.endSeconds = double(p.lastTs) * tb + framePeriod;
    p.result.firstFrame = key;
    p.result.lastFrame = lastFrame;
    p.result.firstFrameSeconds = seconds(key);
    p.boxes = readCameraBoxes(channel.source);
    return true;
}

// A free name beside the output, so the final rename stays on one file system.
bool temporaryBeside(const std::string& output, std::string& name, Result& result) {
    std::string error;
    name = detail::makeTemporaryBeside(output, ".clip-", &error);
    return !name.empty() || fail(result, Status::WriteFailed, error);
}

bool placeTogether(bool ok, const std::vector<std::string>& temporaries,
                   const std::vector<std::string>& outputs, Result& result) {
    // Files already at the outputs (the user agreed to replace them) step aside first, so that
    // a rename failing later can give every one of them back: the clips go in together or not
    // at all, and an earlier file is never lost to a half-done export.
    const std::size_t count = outputs.size();
    std::vector<std::string> asides(count);
    for (std::size_t i = 0; ok && i < count; ++i) {
        const std::string& output = outputs[i];
        struct stat st {};
        if (::lstat(output.c_str(), &st) != 0) continue;
        std::string aside;
        if (!temporaryBeside(output, aside, result)) {
            ok = false;
        } else if (fileCalls().rename(output.c_str(), aside.c_str(), 0) != 0) {
            ok = fail(result, Status::WriteFailed,
                      "cannot move " + output + " aside: " + std::strerror(errno));
            ::unlink(aside.c_str());
        } else {
            asides[i] = aside;
        }
    }
    std::size_t renamed = 0;
    while (ok && renamed < count) {
        if (fileCalls().rename(temporaries[renamed].c_str(), outputs[renamed].c_str(), 0) != 0)
            ok = fail(result, Status::WriteFailed,
                      "cannot move the clip into place: " + std::string(std::strerror(errno)));
        else
            ++renamed;
    }
    if (!ok) {
        // What this export put in place goes too: the clips belong together.
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& output = outputs[i];
            if (i < renamed)
                ::unlink(output.c_str());
            else if (i < temporaries.size() && !temporaries[i].empty())
                ::unlink(temporaries[i].c_str());
            if (!asides[i].empty() && fileCalls().rename(asides[i].c_str(), output.c_str(), 0) != 0)
                result.error += "; the earlier " + output + " is kept as " + asides[i];
        }
        result.channels.clear();
        return false;
    }
    for (const std::string& aside : asides)
        if (!aside.empty()) ::unlink(aside.c_str());
    return true;
}

bool finishTogether(bool ok, const std::vector<std::string>& temporaries,
                    const std::vector<std::string>& outputs, std::vector<ChannelResult> channels,
                    const Progress& progress, Result& result) {
    if (!placeTogether(ok, temporaries, outputs, result)) return false;
    result.channels.insert(result.channels.end(), channels.begin(), channels.end());
    result.status = Status::Ok;
    result.error.clear();
    if (progress) progress(1.0);
    return true;
}

// The clip's writer on its temporary file, its streams set up after the source's (the video
// encoded again under burnIn when there is one) and its header written; false with the reason
// in `result`.
bool openOutput(Plan& p, const PictureOverlay& burnIn, int channel, OutputPtr& out,
                std::unique_ptr<detail::BurnIn>& burn, Result& result, const SoundSetup& sound) {
    AVFormatContext* in = p.input.get();
    AVFormatContext* raw = nullptr;
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr);
    out.reset(raw);
    if (rc < 0 || !out)
        return fail(result, Status::WriteFailed, "cannot set up the writer: " + avError(rc));
    out->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* vin = in->streams[p.video];
    AVStream* ain = p.audio >= 0 ? in->streams[p.audio] : nullptr;
    AVStream* vout = avformat_new_stream(out.get(), nullptr);
    AVStream* aout = ain ? avformat_new_stream(out.get(), nullptr) : nullptr;
    if (!vout || (ain && !aout) ||
        (ain && avcodec_parameters_copy(aout->codecpar, ain->codecpar) < 0))
        return fail(result, Status::WriteFailed, "out of memory");
    if (burnIn) {
        burn = std::make_unique<detail::BurnIn>(burnIn, channel, p.result.firstFrame);
        std::string error;
        if (!burn->open(vin, vout, out->oformat->flags & AVFMT_GLOBALHEADER, &error))
            return fail(result, Status::WriteFailed, error);
    } else {
        if (avcodec_parameters_copy(vout->codecpar, vin->codecpar) < 0)
            return fail(result, Status::WriteFailed, "out of memory");
        // HEVC keeps the "hvc1" form the camera writes; everything else takes the writer's tag.
        vout->codecpar->codec_tag =
            vin->codecpar->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
        vout->time_base = vin->time_base;
    }
    if (aout && sound) {
        std::string error;
        if (!sound(ain, aout, out->oformat->flags & AVFMT_GLOBALHEADER, error))
            return fail(result, Status::WriteFailed, error);
    } else if (aout) {
        aout->codecpar->codec_tag = 0;
        aout->time_base = ain->time_base;
    }
    rc = avio_open(&out->pb, ("file:" + p.temporary).c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return fail(result, Status::WriteFailed,
                    "cannot create " + p.temporary + ": " + avError(rc));
    rc = avformat_write_header(out.get(), nullptr);
    if (rc < 0) return fail(result, Status::WriteFailed, "cannot write the header: " + avError(rc));
    return true;
}

} // namespace detail

namespace {

using namespace detail;

// The camera's boxes after the written index: the track and samples of the copied pictures
// only, and the other boxes as they were.
bool addCameraBoxes(Plan& p, Result& result) {
    std::vector<std::vector<std::uint8_t>> boxes;
    const int first = p.result.firstFrame, last = p.result.lastFrame;
    if (p.boxes.hasGps) {
        const std::vector<std::uint8_t> gps =
            cutTrack(p.boxes.gps, first, last, &p.result.trackPoints);
        boxes.push_back(makeBox(fourCC("GPSR"), gps.data(), gps.size()));
    }
    if (p.boxes.hasSensor) {
        const std::vector<std::uint8_t> sens =
            cutSamples(p.boxes.sensor, first, last, &p.result.samples);
        boxes.push_back(makeBox(fourCC("SENS"), sens.data(), sens.size()));
    }
    boxes.insert(boxes.end(), p.boxes.others.begin(), p.boxes.others.end());
    std::string error;
    if (!kv::detail::finishWrittenFile(p.temporary, boxes, &error))
        return fail(result, Status::WriteFailed, error);
    return true;
}

bool writeClip(Plan& p, const PictureOverlay& burnIn, int channel, Result& result,
               Counter& counter) {
    OutputPtr out;
    std::unique_ptr<detail::BurnIn> burn;
    if (!openOutput(p, burnIn, channel, out, burn, result)) return false;
    AVFormatContext* in = p.input.get();
    AVStream* vin = in->streams[p.video];
    AVStream* ain = p.audio >= 0 ? in->streams[p.audio] : nullptr;
    AVStream* vout = out->streams[0];
    AVStream* aout = ain ? out->streams[1] : nullptr;
    int rc = 0;

    // Where the demuxer can seek, it starts at the key picture; the time checks below keep the
    // copy exact either way.
    av_seek_frame(in, p.video, p.firstTs, AVSEEK_FLAG_BACKWARD);
    const std::int64_t audioOffset =
        ain ? av_rescale_q(p.firstTs, vin->time_base, ain->time_base) : 0;
    const std::int64_t audioEnd =
        ain ? saturatedTicks(std::ceil(p.endSeconds / av_q2d(ain->time_base) - kSameMoment)) : 0;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return fail(result, Status::WriteFailed, "out of memory");
    bool videoDone = false, audioDone = !ain;
    int pictures = 0;
    while (!(videoDone && audioDone)) {
        rc = av_read_frame(in, packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0)
            return fail(result, Status::ReadFailed, "cannot read the source: " + avError(rc));
        const std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet.get(),
                                                                          av_packet_unref);
        if (packet->stream_index == p.video) {
            const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (dts < p.firstTs) continue;
            if (dts > p.lastTs) {
                videoDone = true;
                continue;
            }
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= p.firstTs;
            packet->dts = dts - p.firstTs;
            ++pictures;
            if (burn) {
                std::string error;
                if (!burn->send(packet.get(), out.get(), &error))
                    return fail(result, Status::WriteFailed, error);
                if (!counter.step()) return fail(result, Status::Cancelled, "cancelled");
                continue;
            }
            av_packet_rescale_ts(packet.get(), vin->time_base, vout->time_base);
            packet->stream_index = vout->index;
        } else if (ain && packet->stream_index == p.audio) {
            if (packet->pts == AV_NOPTS_VALUE || packet->pts < audioOffset) continue;
            if (packet->pts >= audioEnd) {
                audioDone = true;
                continue;
            }
            packet->pts -= audioOffset;
            packet->dts = packet->dts != AV_NOPTS_VALUE ? packet->dts - audioOffset : packet->pts;
            av_packet_rescale_ts(packet.get(), ain->time_base, aout->time_base);
            packet->stream_index = aout->index;
            ++p.result.audioPackets;
        } else {
            continue;
        }
        packet->pos = -1;
        const bool wasVideo = packet->stream_index == vout->index;
        rc = av_interleaved_write_frame(out.get(), packet.get());
        if (rc < 0)
            return fail(result, Status::WriteFailed,
                        "cannot write " + p.temporary + ": " + avError(rc));
        if (wasVideo && !counter.step()) return fail(result, Status::Cancelled, "cancelled");
    }
    if (burn) {
        std::string error;
        if (!burn->send(nullptr, out.get(), &error))
            return fail(result, Status::WriteFailed, error);
    }
    const int expected = p.result.lastFrame - p.result.firstFrame + 1;
    if (pictures != expected) {
        return fail(result, Status::ReadFailed,
                    "the source gave " + std::to_string(pictures) + " of the " +
                        std::to_string(expected) + " pictures of the clip");
    }
    rc = av_write_trailer(out.get());
    if (rc < 0)
        return fail(result, Status::WriteFailed,
                    "cannot finish " + p.temporary + ": " + avError(rc));
    rc = avio_closep(&out->pb);
    if (rc < 0)
        return fail(result, Status::WriteFailed,
                    "cannot write " + p.temporary + ": " + avError(rc));
    return addCameraBoxes(p, result);
}

} // namespace

namespace {

// Opens every source and finds its stretch; false with the reason in `result`.
bool planAll(const Request& request, std::vector<Plan>& plans, Result& result) {
    if (request.channels.empty()) return fail(result, Status::ReadFailed, "no recording to cut");
    plans = std::vector<Plan>(request.channels.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Channel& c = request.channels[i];
        for (std::size_t j = 0; j < request.channels.size(); ++j) {
            if (isSameFile(c.output, request.channels[j].source) ||
                (j < i && c.output == request.channels[j].output))
                return fail(result, Status::WriteFailed,
                            "the clip may not replace a recording it is cut from: " + c.output);
        }
        if (!planChannel(c, request, i == 0, plans[i], result)) return false;
    }
    return true;
}

} // namespace

Result planClip(const Request& request) {
    Result result;
    std::vector<Plan> plans;
    if (!planAll(request, plans, result)) return result;
    for (const Plan& p : plans)
        result.channels.push_back(p.result);
    result.status = Status::Ok;
    return result;
}

Result exportClip(const Request& request, const Progress& progress) {
    Result result;
    if (request.blur && !request.encode && !request.burnIn) {
        fail(result, Status::BadRequest,
             "a clip copied as it is cannot be blurred: its pictures must be encoded again");
        return result;
    }
    std::vector<Plan> plans;
    if (!planAll(request, plans, result)) return result;
    // What is drawn on each picture encoded again: the blur, then the burn-in over it.
    PictureOverlay pictures = request.burnIn;
    if (request.blur)
        pictures = [blur = request.blur, burnIn = request.burnIn](
                       std::uint8_t* bgra, int w, int h, int stride, int channel, int frame) {
            blur(bgra, w, h, stride, channel, frame);
            if (burnIn) burnIn(bgra, w, h, stride, channel, frame);
        };
    else if (request.encode && !pictures)
        pictures = [](std::uint8_t*, int, int, int, int, int) {};
    int total = 0;
    for (const Plan& p : plans)
        total += p.result.lastFrame - p.result.firstFrame + 1;
    Counter counter(total, progress);
    bool ok = true;
    for (std::size_t i = 0; ok && i < plans.size(); ++i)
        ok = temporaryBeside(request.channels[i].output, plans[i].temporary, result) &&
             writeClip(plans[i], pictures, int(i), result, counter);
    std::vector<std::string> temporaries, outputs;
    std::vector<ChannelResult> channels;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        temporaries.push_back(plans[i].temporary);
        outputs.push_back(request.channels[i].output);
        channels.push_back(plans[i].result);
    }
    finishTogether(ok, temporaries, outputs, std::move(channels), progress, result);
    return result;
}

std::string clipFileName(const std::string& source, int channel) {
    const std::size_t slash = source.rfind('/');
    std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + (channel == 0 ? "-CH1.mp4" : "-CH2.mp4");
}

} // namespace kv::clip
