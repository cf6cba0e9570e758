// Fuzz target: the container walk, the length read on its own and the signature passes over an
// in-memory file.
#include "metadata/byte_source.h"
#include "metadata/duration.h"
#include "metadata/integrity.h"
#include "metadata/recording.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::MemorySource source(data, size);
    kv::RecordingMetadata m;
    m.read(source);
    // The record's invariants hold whatever the file held, and nothing was taken from
    // beyond its end.
    if (m.gpsData.size() != std::size_t(m.gpsDataSize) ||
        m.sensorData.size() != std::size_t(m.sensorDataSize) ||
        m.trackPoints().size() != m.trackPointCount ||
        m.gpsData.size() + m.sensorData.size() > size ||
        m.trackPoints().empty() != (m.trackPointCount == 0))
        std::abort();
    for (int i = 0; i < m.sampleCount(); ++i)
        (void)m.sample(i);

    // A length is a finite count of seconds above 0, or none.
    const double seconds = kv::readDuration(source);
    if (seconds != kv::kDurationUnknown && !(seconds > 0 && std::isfinite(seconds))) std::abort();

    const std::uint64_t mdatLast = kv::findMdatLast(source);
    if (const auto box = kv::findSignatureBox(source))
        (void)kv::recordingDigest(source, mdatLast, box->offset, 4096);
    (void)kv::verifySource(source);
    return 0;
}
