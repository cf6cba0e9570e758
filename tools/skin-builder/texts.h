// Words drawn into the skin's bitmaps, in the six interface languages, and the fonts for them.
#pragma once

#include <QFont>
#include <QString>

namespace skinbuilder {

constexpr int kLanguageCount =
    6; // 0 Korean, 1 English, 2 Chinese (Traditional), 3 Chinese (Simplified), 4 Russian, 5 Spanish
extern const char* const kSkinFolders[kLanguageCount];

// The text of an English key in language lang; the key itself when it has no entry.
QString word(int lang, const char* english);

// DejaVu Sans for Latin and Cyrillic, the Noto Sans CJK face of the language for Hangul and Han.
QFont fontFor(int lang, int pixelSize, bool bold = false);

} // namespace skinbuilder
