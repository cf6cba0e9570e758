// Tracks from outside (a phone's or another logger's): GPX 1.0/1.1, KML and our own CSV read
// into the points the export writes, bounded and mended where a file is odd.
#pragma once

#include "metadata/track_export.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Bounds that keep a hostile file from taking the machine: a day logged once a second is
// 86,400 points and a few megabytes, so these leave room for ten times that and more.
inline constexpr std::size_t kMaxImportBytes = 64u << 20;  // bytes read from a file
inline constexpr std::size_t kMaxImportPoints = 2'000'000; // points kept from one document
// XML tags ('<'): the parser holds every node, about 135 bytes each, so this bounds it to some
// 270 MB, room for a quarter of a million richly tagged points
inline constexpr std::size_t kMaxImportMarkup = 2'000'000;

enum class ImportStatus {
    Ok,         // points read; notes say what was left out or mended
    Unreadable, // not a regular file, or reading it failed
    TooLarge,   // more bytes, tags or points than the bounds allow; nothing kept
    Malformed,  // not well-formed XML, or a CSV without the columns we need
    NoTrack,    // well-formed, but no point with a time and a valid position
};

struct ImportResult {
    ImportStatus status = ImportStatus::Unreadable;
    std::string message;             // why, when status is not Ok; for the user
    std::vector<ExportPoint> points; // in time order, every one with a time and a valid position
    std::vector<std::string> notes;  // what was ignored or mended, for the user
    TrackFormat format = TrackFormat::Gpx; // the format the document was read as
};

// The document's format from its first bytes: XML whose root is gpx or kml, otherwise CSV.
TrackFormat importFormatOf(std::string_view bytes);

// One document already in memory (at most kMaxImportBytes are looked at).
ImportResult parseTrack(std::string_view bytes, TrackFormat format);
ImportResult parseTrack(std::string_view bytes);

// The file at path (the file system's bytes), refused when it is not a regular file or is
// larger than kMaxImportBytes.
ImportResult readTrackFile(const std::string& path);

} // namespace kv
