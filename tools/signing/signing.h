// Signs recordings we generate with the system's private key, the counterpart of verifyFile.
#pragma once

#include <string>

namespace kv::signing {

// Computes the recording digest exactly as verification does and writes the 32 signature
// bytes into the payload of the first top-level "MD5J" box. The box must already be there
// with at least 32 payload bytes; answers false otherwise or when the file cannot be written.
bool signRecordingFile(const std::string& path);

} // namespace kv::signing
