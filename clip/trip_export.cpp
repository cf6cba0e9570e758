// A clip per channel joined across a trip's recordings: each part's stretch found as the clip of
// one recording finds it, the packets copied (or encoded again) one part after the other on one
// clock, and the camera boxes joined.
#include "clip/trip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "clip/burnin.h"
#include "clip/clip_internal.h"
#include "clip/joined_sound.h"
#include "metadata/box.h"
#include "metadata/byte_source.h"
#include "metadata/recording.h"

namespace kv::clip {

namespace {

using av::avError;
using detail::fail;
using detail::Plan;
using kv::detail::fourCC;

// The end of a part taken to the recording's end: past every source's length.
constexpr double kToTheEnd = 1e12;
// Sound encoded again: how long before a part's first picture its packets go to the decoder,
// which needs the frame before the first it gives out (at a file's start, the coder's delay).
constexpr double kSoundLead = 0.1;

// One part of a channel: its source's stretch and where it goes in the clip.
struct Piece {
    Plan plan;
    std::size_t part = 0; // index into the request's parts
    std::string source;   // its file (bytes)
    double offset = 0;    // seconds from the clip's start to this part's first picture
    bool sound = false;   // its sound is taken: copied, or decoded when the sound is encoded again
};

struct ChannelJob {
    std::vector<Piece> pieces;
    std::string output;
    bool copy = true;
    std::string difference;
    bool soundCopy = true; // copied; otherwise decoded and encoded again as one
    bool soundSame = true; // every part's sound as the first's coding, rate and channels
    ChannelResult result;
};

bool sameBytes(const std::uint8_t* a, int aSize, const std::uint8_t* b, int bSize) {
    return aSize == bSize && (aSize == 0 || std::memcmp(a, b, std::size_t(aSize)) == 0);
}

// What keeps a part's pictures from being copied after the first part's: empty when nothing.
std::string videoDifference(const AVCodecParameters* a, const AVCodecParameters* b) {
    if (a->codec_id != b->codec_id) return "another picture coding";
    if (a->width != b->width || a->height != b->height) return "another picture size";
    if (!sameBytes(a->extradata, a->extradata_size, b->extradata, b->extradata_size))
        return "other coding parameters";
    return {};
}

bool sameSound(const AVCodecParameters* a, const AVCodecParameters* b) {
    return a->codec_id == b->codec_id && a->sample_rate == b->sample_rate &&
           a->ch_layout.nb_channels == b->ch_layout.nb_channels &&
           sameBytes(a->extradata, a->extradata_size, b->extradata, b->extradata_size);
}

const AVStream* videoOf(const Plan& p) {
    return p.input->streams[p.video];
}
const AVStream* audioOf(const Plan& p) {
    return p.audio >= 0 ? p.input->streams[p.audio] : nullptr;
}

// Seconds of the pictures a plan copies, from its first to the end of its last.
double lengthOf(const Plan& p) {
    return p.endSeconds - double(p.firstTs) * av_q2d(videoOf(p)->time_base);
}

// Whether packets of this sound coding decode the same wherever they are put: sample by sample
// (PCM). Codings of overlapping frames (AAC, MP3) do not: each file begins with a frame of the
// coder's delay, which the file's times put before its start, and its first frame of sound needs
// it; copied after another file's, that frame is left out and the next decodes into a hole of
// silence about a frame long.
bool joinsByCopy(AVCodecID codec) {
    return codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT;
}

// Whether the clip's writer (MP4) holds sound of this coding as it is.
bool clipHolds(AVCodecID codec) {
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    return mp4 && avformat_query_codec(mp4, codec, FF_COMPLIANCE_NORMAL) == 1;
}

// Compares every piece with the channel's first: the pictures are copied only when all match,
// and so is the sound, when the clip holds its coding and it joins by copy; a piece without
// sound is silent (so is every one when the first has none: the clip takes the first's streams).
void compare(ChannelJob& job) {
    const Plan& first = job.pieces.front().plan;
    for (Piece& piece : job.pieces) {
        const std::string difference =
            videoDifference(videoOf(first)->codecpar, videoOf(piece.plan)->codecpar);
        if (!difference.empty() && job.copy) {
            job.copy = false;
            job.difference = piece.source + ": " + difference;
        }
        piece.sound = audioOf(first) && audioOf(piece.plan);
        if (piece.sound && !sameSound(audioOf(first)->codecpar, audioOf(piece.plan)->codecpar))
            job.soundSame = false;
    }
    const auto sounding = std::count_if(job.pieces.begin(), job.pieces.end(),
                                        [](const Piece& piece) { return piece.sound; });
    const AVCodecID coding = audioOf(first) ? audioOf(first)->codecpar->codec_id : AV_CODEC_ID_NONE;
    job.soundCopy = sounding == 0 ||
                    (job.soundSame && clipHolds(coding) && (sounding < 2 || joinsByCopy(coding)));
}

// Opens every part's sources and finds their stretches and places in the clip.
bool planJobs(const TripClipRequest& request, std::vector<ChannelJob>& jobs, TripClipPlan& plan) {
    Result& result = plan.result;
    if (request.parts.empty())
        return fail(result, Status::BadRange, "the stretch holds no recording");
    jobs = std::vector<ChannelJob>(request.rearOutput.empty() ? 1 : 2);
    jobs[0].output = request.frontOutput;
    if (jobs.size() > 1) jobs[1].output = request.rearOutput;
    for (const ChannelJob& job : jobs)
        for (const TripPart& part : request.parts)
            for (const std::string* source : {&part.front, &part.rear})
                if (!source->empty() && isSameFile(job.output, *source))
                    return fail(result, Status::WriteFailed,
                                "the clip may not replace a recording it is cut from: " +
                                    job.output);
    if (jobs.size() > 1 && jobs[0].output == jobs[1].output)
        return fail(result, Status::WriteFailed, "both channels would go to " + jobs[0].output);
    double offset = 0;
    for (std::size_t i = 0; i < request.parts.size(); ++i) {
        const TripPart& part = request.parts[i];
        Request stretch;
        stretch.start = part.start;
        stretch.end = part.end < 0 ? kToTheEnd : part.end;
        for (std::size_t ch = 0; ch < jobs.size(); ++ch) {
            const std::string& source = ch == 0 ? part.front : part.rear;
            if (source.empty()) {
                if (ch == 1) plan.noRear.push_back(i);
                continue;
            }
            Piece piece;
            piece.part = i;
            piece.source = source;
            piece.offset = offset;
            if (!detail::planChannel({source, {}}, stretch, false, piece.plan, result))
                return false;
            jobs[ch].pieces.push_back(std::move(piece));
        }
        if (jobs[0].pieces.size() != i + 1)
            return fail(result, Status::ReadFailed, "a part of the stretch has no front recording");
        offset += lengthOf(jobs[0].pieces.back().plan);
    }
    if (jobs.size() > 1 && jobs[1].pieces.empty()) jobs.pop_back(); // no rear anywhere
    plan.seconds = offset;
    for (ChannelJob& job : jobs) {
        compare(job);
        if (!job.copy && plan.copy) {
            plan.copy = false;
            plan.difference = job.difference;
        }
        job.result.firstFrame = job.pieces.front().plan.result.firstFrame;
        job.result.firstFrameSeconds = job.pieces.front().plan.result.firstFrameSeconds;
        job.result.lastFrame = job.pieces.back().plan.result.lastFrame;
        result.channels.push_back(job.result);
    }
    for (const Piece& piece : jobs[0].pieces)
        if (!piece.sound && audioOf(jobs[0].pieces.front().plan)) plan.silent.push_back(piece.part);
    for (const ChannelJob& job : jobs) {
        plan.soundCopy = plan.soundCopy && job.soundCopy;
        plan.soundSame = plan.soundSame && job.soundSame;
    }
    result.status = Status::Ok;
    return true;
}

void setLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// The camera's boxes of a joined clip: each piece's sentence records and samples of its copied
// pictures in turn, each numbered by its place in the clip (the running number the camera
// writes first in a sentence record and after the axes in a sample), a piece without them
// filled with empty ones; the other boxes as the first piece's.
std::vector<std::vector<std::uint8_t>> joinedBoxes(ChannelJob& job) {
    bool gps = false, sensor = false;
    for (const Piece& piece : job.pieces) {
        gps = gps || piece.plan.boxes.hasGps;
        sensor = sensor || piece.plan.boxes.hasSensor;
    }
    std::vector<std::uint8_t> track, samples;
    std::uint32_t records = 0, sampleCount = 0;
    constexpr std::size_t kSampleNumberAt = 12;
    for (const Piece& piece : job.pieces) {
        const ChannelResult& r = piece.plan.result;
        const int pictures = r.lastFrame - r.firstFrame + 1;
        int kept = 0;
        std::vector<std::uint8_t> cut =
            detail::cutTrack(piece.plan.boxes.gps, r.firstFrame, r.lastFrame, &kept);
        job.result.trackPoints += kept;
        cut.resize(cut.size() + std::size_t(std::max(0, pictures - kept)) * 8, 0);
        for (std::size_t at = 0; gps && at + 8 <= cut.size(); ++records) {
            setLe32(&cut[at], records);
            const std::uint32_t n = std::uint32_t(cut[at + 4]) | std::uint32_t(cut[at + 5]) << 8 |
                                    std::uint32_t(cut[at + 6]) << 16 |
                                    std::uint32_t(cut[at + 7]) << 24;
            at += 8 + n;
        }
        if (gps) track.insert(track.end(), cut.begin(), cut.end());
        cut = detail::cutSamples(piece.plan.boxes.sensor, r.firstFrame, r.lastFrame, &kept);
        job.result.samples += kept;
        cut.resize(cut.size() + std::size_t(std::max(0, pictures - kept)) * kAccelSampleSize, 0);
        for (std::size_t at = 0; sensor && at + kAccelSampleSize <= cut.size();
             at += kAccelSampleSize)
            setLe32(&cut[at + kSampleNumberAt], sampleCount++);
        if (sensor) samples.insert(samples.end(), cut.begin(), cut.end());
    }
    std::vector<std::vector<std::uint8_t>> boxes;
    if (gps) boxes.push_back(detail::makeBox(fourCC("GPSR"), track.data(), track.size()));
    if (sensor) boxes.push_back(detail::makeBox(fourCC("SENS"), samples.data(), samples.size()));
    const auto& others = job.pieces.front().plan.boxes.others;
    boxes.insert(boxes.end(), others.begin(), others.end());
    return boxes;
}

// The clock of one output stream across the pieces: where each piece's times go, never before
// what was written already.
struct StreamClock {
    AVRational base{1, 1};                                           // the first piece's time base
    std::int64_t lastDts = std::numeric_limits<std::int64_t>::min(); // written, in base
};

// Where a piece's packets go in the clip and which of its sound's are taken.
struct PieceTimes {
    std::int64_t videoAt = 0;     // its first picture, in the clip's video ticks
    std::int64_t audioAt = 0;     // the same moment in the clip's sound ticks
    std::int64_t audioOffset = 0; // its first picture in its sound's own ticks
    std::int64_t audioEnd = 0;    // where its pictures end, in its sound's own ticks
};

// The piece's first picture goes at its offset, or right after what is written when the channel
// before ran longer (a rear a picture longer than its front); its sound from that picture to
// its end. Encoded again, the sound's part is started there, silence where it has none.
bool startPiece(const Piece& piece, const AVStream* ain, bool hasSound, detail::JoinedSound* joined,
                const detail::JoinedSound::Write& writeSound, const StreamClock& video,
                StreamClock& audio, PieceTimes& t, std::string& error) {
    const Plan& p = piece.plan;
    t.videoAt =
        std::max(detail::saturatedTicks(std::round(piece.offset / av_q2d(video.base))),
                 video.lastDts == std::numeric_limits<std::int64_t>::min() ? 0 : video.lastDts + 1);
    const double atSeconds = double(t.videoAt) * av_q2d(video.base);
    t.audioAt = hasSound ? std::llround(atSeconds / av_q2d(audio.base)) : 0;
    t.audioOffset = ain ? av_rescale_q(p.firstTs, videoOf(p)->time_base, ain->time_base) : 0;
    t.audioEnd =
        ain ? detail::saturatedTicks(std::ceil(p.endSeconds / av_q2d(ain->time_base) - 1e-6)) : 0;
    if (!joined || !hasSound) return true;
    const double rate = 1 / av_q2d(audio.base);
    const std::int64_t from = std::llround(atSeconds * rate);
    const std::int64_t to = from + std::llround(lengthOf(p) * rate);
    audio.lastDts = to; // where the clip's sound ends so far
    return joined->startPart(ain, from, to, t.audioOffset, writeSound, error);
}

// Copies (or encodes) one piece's packets into the clip; false with the reason in `result`.
bool writePiece(Piece& piece, bool first, AVFormatContext* out, detail::BurnIn* burn,
                detail::JoinedSound* joined, const detail::JoinedSound::Write& writeSound,
                StreamClock& video, StreamClock& audio, detail::Counter& counter, int& audioPackets,
                Result& result) {
    Plan& p = piece.plan;
    AVFormatContext* in = p.input.get();
    const AVStream* vin = videoOf(p);
    const AVStream* ain = piece.sound ? audioOf(p) : nullptr;
    AVStream* vout = out->streams[0];
    AVStream* aout = out->nb_streams > 1 ? out->streams[1] : nullptr;
    std::string error;
    if (burn && !first && !burn->nextSource(vin, out, &error))
        return fail(result, Status::WriteFailed, error);
    PieceTimes t;
    if (!startPiece(piece, ain, aout != nullptr, joined, writeSound, video, audio, t, error))
        return fail(result, Status::WriteFailed, error);
    const std::int64_t videoAt = t.videoAt, audioAt = t.audioAt;
    const std::int64_t audioOffset = t.audioOffset, audioEnd = t.audioEnd;
    // Decoded, the sound is read from a little before the first picture (sought on the sound,
    // as a seek on the pictures puts the sound at the key picture's time); the pictures before
    // it are passed over.
    const std::int64_t lead = joined && ain ? std::llround(kSoundLead / av_q2d(ain->time_base)) : 0;
    if (!lead || av_seek_frame(in, p.audio, audioOffset - lead, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(in, p.video, p.firstTs, AVSEEK_FLAG_BACKWARD);
    av::PacketPtr packet(av_packet_alloc());
    if (!packet) return fail(result, Status::WriteFailed, "out of memory");
    bool videoDone = false, audioDone = !ain;
    int pictures = 0;
    while (!(videoDone && audioDone)) {
        int rc = av_read_frame(in, packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0)
            return fail(result, Status::ReadFailed,
                        "cannot read " + piece.source + ": " + avError(rc));
        const std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet.get(),
                                                                          av_packet_unref);
        AVPacket* pk = packet.get();
        if (pk->stream_index == p.video) {
            const std::int64_t dts = pk->dts != AV_NOPTS_VALUE ? pk->dts : pk->pts;
            if (dts < p.firstTs) continue;
            if (dts > p.lastTs) {
                videoDone = true;
                continue;
            }
            const std::int64_t pts = pk->pts != AV_NOPTS_VALUE ? pk->pts : dts;
            pk->dts = av_rescale_q(dts - p.firstTs, vin->time_base, video.base) + videoAt;
            pk->pts = av_rescale_q(pts - p.firstTs, vin->time_base, video.base) + videoAt;
            pk->duration = av_rescale_q(pk->duration, vin->time_base, video.base);
            if (pk->dts <= video.lastDts)
                return fail(result, Status::ReadFailed,
                            piece.source + " gives its pictures out of order");
            video.lastDts = pk->dts;
            ++pictures;
            if (burn) {
                if (!burn->send(pk, out, &error)) return fail(result, Status::WriteFailed, error);
                if (!counter.step()) return fail(result, Status::Cancelled, "cancelled");
                continue;
            }
            av_packet_rescale_ts(pk, video.base, vout->time_base);
            pk->stream_index = vout->index;
        } else if (ain && pk->stream_index == p.audio) {
            if (pk->pts == AV_NOPTS_VALUE || pk->pts < audioOffset - lead) continue;
            if (pk->pts >= audioEnd) {
                audioDone = true;
                continue;
            }
            if (joined) {
                if (!joined->feed(pk, writeSound, error))
                    return fail(result, Status::WriteFailed, error);
                continue;
            }
            const std::int64_t at =
                av_rescale_q(pk->pts - audioOffset, ain->time_base, audio.base) + audioAt;
            if (at <= audio.lastDts) continue; // the part before's last sound reaches past here
            pk->pts = pk->dts = audio.lastDts = at;
            pk->duration = av_rescale_q(pk->duration, ain->time_base, audio.base);
            av_packet_rescale_ts(pk, audio.base, aout->time_base);
            pk->stream_index = aout->index;
            ++audioPackets;
        } else {
            continue;
        }
        pk->pos = -1;
        const bool wasVideo = pk->stream_index == vout->index;
        rc = av_interleaved_write_frame(out, pk);
        if (rc < 0)
            return fail(result, Status::WriteFailed, "cannot write the clip: " + avError(rc));
        if (wasVideo && !counter.step()) return fail(result, Status::Cancelled, "cancelled");
    }
    if (joined && aout && !joined->endPart(writeSound, error))
        return fail(result, Status::WriteFailed, error);
    const int expected = p.result.lastFrame - p.result.firstFrame + 1;
    if (pictures != expected)
        return fail(result, Status::ReadFailed,
                    piece.source + " gave " + std::to_string(pictures) + " of the " +
                        std::to_string(expected) + " pictures of the clip");
    return true;
}

bool writeChannel(ChannelJob& job, int channel, std::string& temporary, detail::Counter& counter,
                  Result& result) {
    if (!detail::temporaryBeside(job.output, temporary, result)) return false;
    Plan& first = job.pieces.front().plan;
    first.temporary = temporary;
    av::OutputPtr out;
    std::unique_ptr<detail::BurnIn> burn;
    // Encoding again goes through the burn-in's coder with nothing drawn.
    const PictureOverlay none = [](std::uint8_t*, int, int, int, int, int) {};
    // The sound encoded again when the parts' sound differs, decoded part by part.
    std::unique_ptr<detail::JoinedSound> joined;
    detail::SoundSetup soundSetup;
    if (!job.soundCopy) {
        joined = std::make_unique<detail::JoinedSound>();
        soundSetup = [&joined](const AVStream* in, AVStream* sound, bool globalHeader,
                               std::string& error) {
            if (!joined->open(in->codecpar, globalHeader, error)) return false;
            if (avcodec_parameters_from_context(sound->codecpar, joined->encoder()) < 0) {
                error = "out of memory";
                return false;
            }
            sound->codecpar->codec_tag = 0;
            sound->time_base = joined->timeBase();
            return true;
        };
    }
    if (!detail::openOutput(first, job.copy ? PictureOverlay() : none, channel, out, burn, result,
                            soundSetup))
        return false;
    StreamClock video{.base = videoOf(first)->time_base};
    StreamClock audio{.base = joined && joined->encoder() ? joined->timeBase()
                              : audioOf(first)            ? audioOf(first)->time_base
                                                          : AVRational{1, 1}};
    int audioPackets = 0;
    AVFormatContext* writer = out.get();
    const detail::JoinedSound::Write writeSound = [&](AVPacket* packet, std::string& error) {
        AVStream* sound = writer->streams[1];
        av_packet_rescale_ts(packet, audio.base, sound->time_base);
        packet->stream_index = sound->index;
        const int rc = av_interleaved_write_frame(writer, packet);
        if (rc < 0) error = "cannot write the clip: " + avError(rc);
        ++audioPackets;
        return rc >= 0;
    };
    for (std::size_t i = 0; i < job.pieces.size(); ++i)
        if (!writePiece(job.pieces[i], i == 0, out.get(), burn.get(), joined.get(), writeSound,
                        video, audio, counter, audioPackets, result))
            return false;
    std::string error;
    if (joined && out->nb_streams > 1 && !joined->finish(audio.lastDts, writeSound, error))
        return fail(result, Status::WriteFailed, error);
    if (burn && !burn->send(nullptr, out.get(), &error))
        return fail(result, Status::WriteFailed, error);
    job.result.audioPackets = audioPackets;
    int rc = av_write_trailer(out.get());
    if (rc < 0)
        return fail(result, Status::WriteFailed, "cannot finish " + temporary + ": " + avError(rc));
    rc = avio_closep(&out->pb);
    if (rc < 0)
        return fail(result, Status::WriteFailed, "cannot write " + temporary + ": " + avError(rc));
    if (!kv::detail::finishWrittenFile(temporary, joinedBoxes(job), &error))
        return fail(result, Status::WriteFailed, error);
    return true;
}

} // namespace

TripClipPlan planTripClip(const TripClipRequest& request) {
    TripClipPlan plan;
    std::vector<ChannelJob> jobs;
    if (!planJobs(request, jobs, plan)) plan.result.channels.clear();
    return plan;
}

Result exportTripClip(const TripClipRequest& request, const Progress& progress) {
    TripClipPlan plan;
    std::vector<ChannelJob> jobs;
    if (!planJobs(request, jobs, plan)) {
        plan.result.channels.clear();
        return plan.result;
    }
    Result result;
    int total = 0;
    for (const ChannelJob& job : jobs)
        for (const Piece& piece : job.pieces)
            total += piece.plan.result.lastFrame - piece.plan.result.firstFrame + 1;
    detail::Counter counter(total, progress);
    std::vector<std::string> temporaries(jobs.size()), outputs;
    std::vector<ChannelResult> channels;
    bool ok = true;
    for (std::size_t ch = 0; ch < jobs.size(); ++ch) {
        outputs.push_back(jobs[ch].output);
        ok = ok && writeChannel(jobs[ch], int(ch), temporaries[ch], counter, result);
        channels.push_back(jobs[ch].result);
    }
    detail::finishTogether(ok, temporaries, outputs, std::move(channels), progress, result);
    return result;
}

std::string tripClipFileName(const std::string& firstFront, int channel) {
    // Where the camera's names hold the channel letter, after the date and time.
    constexpr std::size_t kChannelLetter = 23;
    std::string name = clipFileName(firstFront, 0);
    name.resize(name.size() - std::strlen("-CH1.mp4"));
    if (channel == 1 && name.size() > kChannelLetter && name[kChannelLetter] == 'F')
        name[kChannelLetter] = 'R';
    return name + (channel == 0 ? "-trip-CH1.mp4" : "-trip-CH2.mp4");
}

} // namespace kv::clip
