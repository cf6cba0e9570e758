// Private part of the exports: the temporary file an export is written to before its rename.
#pragma once

#include <string>

namespace kv::clip::detail {

// Makes a new, empty file beside `output` (in its folder, so the final rename stays on one file
// system) named `prefix` and six random characters, an ordinary file for the user rather than
// mkstemp's private one; its name, or empty with the reason in `error`.
std::string makeTemporaryBeside(const std::string& output, const char* prefix, std::string* error);

} // namespace kv::clip::detail
