// Fuzz target: the repair's walk over a broken file (the input) against a fixed reference, made
// once by the sample generator as the seeds' camera set-up, and the H.264 header reading.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/repair/reference_options.h"
#include "repair/h264.h"
#include "repair/repair_internal.h"
#include "tools/sample-recording/sample_recording.h"

namespace {

using namespace kv::repair;

struct Fixture {
    std::string folder, reference, broken;
    detail::Setup setup;
    bool ready = false;

    Fixture() {
        char pattern[] = "/tmp/kv-fuzz-repair-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        folder = pattern;
        reference = folder + "/reference.mp4";
        broken = folder + "/broken.mp4";
        std::string error;
        Result result;
        ready = kv::samplerec::generateRecording(reference, kv::fuzzseeds::repairCamera(1), nullptr,
                                                 &error) &&
                detail::readSetup(reference, setup, result);
        if (!ready)
            std::fprintf(stderr, "repair-scan: no reference: %s%s\n", error.c_str(),
                         result.error.c_str());
    }
    ~Fixture() {
        ::unlink(reference.c_str());
        ::unlink(broken.c_str());
        ::rmdir(folder.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    av_log_set_level(AV_LOG_QUIET);
    static Fixture fixture;
    if (!fixture.ready) std::abort();

    // The header readers on the input's first bytes, as a NAL unit.
    if (size > 1) {
        kv::repair::h264::SliceHeader slice;
        (void)kv::repair::h264::plausibleNalHeader(data[0]);
        (void)kv::repair::h264::readSliceHeader(data + 1, size - 1, &slice);
        std::uint32_t id = 0;
        if (kv::repair::h264::ppsId(data, size, &id) && id > 255) std::abort();
    }

    FILE* f = std::fopen(fixture.broken.c_str(), "wb");
    if (!f) std::abort();
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) std::abort();
    detail::File file;
    if (!file.open(fixture.broken)) std::abort();
    detail::Scan scan;
    Result result;
    if (!detail::scanBroken(file, fixture.setup, scan, result, {}, 0.3)) return 0;
    // Samples lie inside the media data, in order, none overlapping another.
    std::uint64_t end = scan.mediaStart;
    for (const detail::Sample& s : scan.samples) {
        if (s.size == 0 || s.pos < end || s.pos + s.size > scan.mediaEnd) std::abort();
        end = s.pos + s.size;
    }
    if (scan.mediaEnd > size) std::abort();
    (void)detail::picturesFitSetup(file, fixture.setup, scan);
    if (detail::firstUndecodable(file, fixture.setup, scan) > scan.samples.size()) std::abort();
    return 0;
}
