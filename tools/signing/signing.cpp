// Signing of generated recordings: the private half of the recording key.
#include "tools/signing/signing.h"

#include "metadata/byte_source.h"
#include "metadata/integrity.h"

#include <cstdint>
#include <cstdio>

namespace kv::signing {

namespace {
// d with e * d = 1 mod (p - 1)(q - 1) for N = 65521 * 65497. Only our tools sign.
constexpr std::uint64_t kSigningExponent = 3614048513u;
} // namespace

bool signRecordingFile(const std::string& path) {
    std::uint8_t signature[32];
    std::uint64_t signatureOffset = 0;
    {
        FileSource file(path);
        if (!file.isOpen()) return false;
        const auto box = findSignatureBox(file);
        if (!box || box->length - box->headerLength < 32) return false;
        signatureOffset = box->offset + box->headerLength;
        if (file.size() < signatureOffset || file.size() - signatureOffset < 32)
            return false; // the box claims room the file does not have
        const std::uint64_t mdatLast = findMdatLast(file);
        // The signature must lie outside the digested bytes, or writing it would change them.
        if (signatureOffset < 36 || (mdatLast && mdatLast >= signatureOffset)) return false;
        const Md5Digest digest = recordingDigest(file, mdatLast, box->offset);
        for (int i = 0; i < 8; ++i) {
            // The digest word itself is below N, so its e-th root mod N carries it exactly.
            const std::uint64_t word = digest[2 * i] | std::uint64_t(digest[2 * i + 1]) << 8;
            const std::uint32_t w = std::uint32_t(modPow(word, kSigningExponent, kVerifyModulus));
            for (int k = 0; k < 4; ++k)
                signature[4 * i + k] = std::uint8_t(w >> (8 * k));
        }
    }
    std::FILE* out = std::fopen(path.c_str(), "r+b");
    if (!out) return false;
    bool ok = fseeko(out, off_t(signatureOffset), SEEK_SET) == 0 &&
              std::fwrite(signature, 1, sizeof signature, out) == sizeof signature;
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

} // namespace kv::signing
