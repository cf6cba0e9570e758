// Fuzz target: the single-instance hand-over message decoder, on a message anyone of the user
// may send. The first byte chooses whether the rest comes behind a header of the right magic and
// length, so the body is reached as often as the header. A message that decodes is within the
// limits and encodes back to exactly its bytes.
#include "app/singleinstance.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

using kv::app::SingleInstance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    QByteArray message(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        char header[8];
        qToBigEndian<quint32>(0x4B564932, header);
        qToBigEndian<quint32>(quint32(message.size()), header + 4);
        message.prepend(header, 8);
    }
    const std::optional<QByteArrayList> paths = SingleInstance::decodeMessage(message);
    if (!paths) return 0;
    for (const QByteArray& path : *paths)
        if (path.size() > SingleInstance::kMaxPathBytes || path.contains('\0')) std::abort();
    if (SingleInstance::encodeMessage(*paths) != message) std::abort();
    return 0;
}
