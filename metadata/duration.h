// A recording's length from its movie header: the one figure a trip needs of every file, read
// in a few small reads at the file's top level without the rest of the container walk.
#pragma once

#include <string>

namespace kv {

class ByteSource;

// What readDuration answers when the file has no length to give: no movie header, a time scale
// of 0, a length of 0 or the "unknown" all-ones value, or a file that cannot be read.
inline constexpr double kDurationUnknown = -1;

// Seconds: the movie header's duration over its time scale; for a fragmented file whose header
// says 0, the fragment header's duration over the same scale.
double readDuration(ByteSource& source);
double readDuration(const std::string& path);

} // namespace kv
