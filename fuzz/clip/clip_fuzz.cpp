// Fuzz target: clip export on a hostile recording. The input's first two bytes are the clip's
// start and length in tenths of a second, the rest the recording. The planner and the export
// agree on the stretch; a failed export leaves nothing beside the source; a written clip walks
// with as many pictures as the stretch and exactly the GPS records and sensor samples the
// export says it kept.
#include "clip/clip.h"
#include "metadata/recording.h"

extern "C" {
#include <libavutil/log.h>
}

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
const std::string& folder() {
    static const std::string made = [] {
        std::string pattern = "/tmp/fuzz-clip-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return made;
}

int filesIn(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) std::abort();
    int n = 0;
    while (const dirent* e = ::readdir(dir))
        n += e->d_name[0] != '.' || (e->d_name[1] && (e->d_name[1] != '.' || e->d_name[2]));
    ::closedir(dir);
    return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    av_log_set_level(AV_LOG_QUIET);
    const std::string source = folder() + "/source.mp4", output = folder() + "/clip.mp4";
    {
        std::FILE* f = std::fopen(source.c_str(), "wb");
        if (!f || std::fwrite(data + 2, 1, size - 2, f) != size - 2) std::abort();
        std::fclose(f);
    }
    kv::clip::Request request;
    request.channels = {{source, output}};
    request.start = data[0] / 10.0;
    request.end = request.start + (data[1] + 1) / 10.0;

    const kv::clip::Result plan = kv::clip::planClip(request);
    const kv::clip::Result clip = kv::clip::exportClip(request);
    if (clip.status != kv::clip::Status::Ok) {
        if (filesIn(folder()) != 1) std::abort(); // no clip, no temporary left
    } else {
        if (plan.status != kv::clip::Status::Ok || plan.channels.size() != 1 ||
            clip.channels.size() != 1)
            std::abort();
        const kv::clip::ChannelResult &planned = plan.channels[0], &written = clip.channels[0];
        if (planned.firstFrame != written.firstFrame || planned.lastFrame != written.lastFrame)
            std::abort();
        kv::RecordingMetadata m;
        m.read(output);
        if (m.frameCount != written.lastFrame - written.firstFrame + 1 ||
            m.trackPointCount != std::uint32_t(written.trackPoints) ||
            m.sampleCount() != written.samples)
            std::abort();
        ::unlink(output.c_str());
    }
    ::unlink(source.c_str());
    return 0;
}
