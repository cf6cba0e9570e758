// Byte-level recording fixtures built in code: boxes, sentence records, samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace kv::test {

using Bytes = std::vector<std::uint8_t>;

inline void putBe32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(std::uint8_t(v >> s));
}
inline void putBe64(Bytes& b, std::uint64_t v) {
    putBe32(b, std::uint32_t(v >> 32));
    putBe32(b, std::uint32_t(v));
}
inline void putLe32(Bytes& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        b.push_back(std::uint8_t(v >> s));
}
inline void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
inline void append(Bytes& b, std::string_view text) {
    b.insert(b.end(), text.begin(), text.end());
}

// A box with an 8-byte header (or a 16-byte one when wide) around the payload.
inline Bytes box(std::string_view type, const Bytes& payload = {}, bool wide = false) {
    Bytes b;
    if (wide) {
        putBe32(b, 1);
        append(b, type.substr(0, 4));
        putBe64(b, payload.size() + 16);
    } else {
        putBe32(b, std::uint32_t(payload.size() + 8));
        append(b, type.substr(0, 4));
    }
    append(b, payload);
    return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts)
        append(b, p);
    return b;
}

// A header whose length field says anything, with no payload behind it.
inline Bytes rawHeader(std::string_view type, std::uint32_t size) {
    Bytes b;
    putBe32(b, size);
    append(b, type.substr(0, 4));
    return b;
}

// "hdlr" payload: version/flags, component type, component subtype, padding.
inline Bytes hdlr(std::string_view componentType, std::string_view subtype) {
    Bytes p(4, 0);
    if (componentType.empty())
        p.insert(p.end(), 4, 0);
    else
        append(p, componentType.substr(0, 4));
    append(p, subtype.substr(0, 4));
    p.insert(p.end(), 12, 0);
    return box("hdlr", p);
}

inline Bytes stsz(std::uint32_t count) {
    Bytes p(8, 0);
    putBe32(p, count);
    return box("stsz", p);
}

// One track: trak > mdia > hdlr + minf > (optional data handler) + stbl > stsz.
inline Bytes trak(std::string_view componentType, std::string_view subtype, std::uint32_t samples,
                  bool dataHandler = false) {
    Bytes minf = dataHandler ? hdlr("dhlr", "alis") : Bytes{};
    append(minf, box("dinf", Bytes(12, 0)));
    append(minf, box("stbl",
                     concat({box("stsd", Bytes(8, 0)), box("stts", Bytes(8, 0)), stsz(samples)})));
    return box("trak",
               concat({box("tkhd", Bytes(20, 0)),
                       box("mdia", concat({box("mdhd", Bytes(20, 0)), hdlr(componentType, subtype),
                                           box("minf", minf)}))}));
}

// One "GPSR" sentence record: 4 bytes not interpreted, little-endian length, text.
inline Bytes sentenceRecord(std::string_view text) {
    Bytes b = {0xde, 0xad, 0xbe, 0xef};
    putLe32(b, std::uint32_t(text.size()));
    append(b, text);
    return b;
}

inline Bytes gpsPayload(std::initializer_list<std::string_view> sentences) {
    Bytes b;
    for (auto s : sentences)
        append(b, sentenceRecord(s));
    return b;
}

// One 24-byte "SENS" record with three little-endian floats and 12 bytes of filler.
inline Bytes accelRecord(float x, float y, float z) {
    Bytes b;
    for (float v : {x, y, z}) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        putLe32(b, bits);
    }
    b.insert(b.end(), 12, 0x55);
    return b;
}

inline std::string writeTemp(const std::string& name, const Bytes& bytes) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

inline Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace kv::test
