// The skin of one interface language: its items (type, place, size, bitmaps) and their files.
#pragma once

#include "draw.h"

#include <QRect>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace skinbuilder {

// How the contact sheet composes an item the way its control draws it.
enum class Compose { Opaque, Transparent, ThreeSlice, TileDown, Slider, List, Combo, None };

// The playlist's columns and their fixed widths, as the playlist panel sets them.
struct ListColumn {
    const char* title;
    int width;
};
inline constexpr ListColumn kPlaylistColumns[] = {
    {"", 0}, {"Mode", 100}, {"Start time", 140}, {"Front", 90}, {"Rear", 90}};
inline constexpr int kPlaylistColumnsW = 0 + 100 + 140 + 90 + 90;

struct SkinItem {
    std::uint32_t id = 0;
    std::string type; // "button", "static", ...
    QRect rect;
    std::vector<std::pair<std::string, std::string>> images; // slot -> file name
    bool hasColours = false;
    QColor colours[4]; // highlight bg, fg, normal bg, fg
    Compose compose = Compose::Opaque;
    std::string group; // which preview it belongs to
};

struct Skin {
    int lang = 1;
    std::vector<SkinItem> items;
    std::map<std::string, QImage> files; // file name -> keyed RGB32 bitmap

    SkinItem& add(std::uint32_t id, const char* type, QRect rect, Compose compose,
                  std::string group);
    void image(SkinItem& item, const char* slot, const std::string& file, const QImage& img);
    const QImage* file(const std::string& name) const;
    QByteArray xml() const;
};

// Builds the whole skin of a language.
Skin buildSkin(int lang);

// One picture of every component and state, composed previews first, for review.
QImage contactSheet(const Skin& skin);

} // namespace skinbuilder
