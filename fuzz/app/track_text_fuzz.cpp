// Fuzz target: a "GPSR" payload decoded and turned into the texts the main view hands to the map
// page and the speed label. Whatever the sentences hold, the page gets plain numbers in a script
// of brackets and names, never an infinite or NaN value, and the label is a number or dashes.
#include "app/trackdata.h"
#include "metadata/recording.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// Numbers, names and the punctuation of array and object literals, and strings of numbers and
// names (no quote or backslash inside one); nothing that ends a string early or starts another
// statement.
bool isPlainScript(const QString& text) {
    int depth = 0;
    bool inString = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool word = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                          (u >= 'A' && u <= 'Z') || QStringView(u".-+ _").contains(c);
        if (u == '"') {
            inString = !inString;
            continue;
        }
        if (inString) {
            if (!word && u != '/') return false;
            continue;
        }
        if (u == '[' || u == '(' || u == '{') ++depth;
        if (u == ']' || u == ')' || u == '}') --depth;
        if (depth < 0) return false;
        if (!word && !QStringView(u"[](){},:").contains(c)) return false;
    }
    const QString lower = text.toLower();
    return depth == 0 && !inString && !lower.contains(QLatin1String("nan")) &&
           !lower.contains(QLatin1String("inf"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto points = kv::decodeTrack(data, size);
    if (!isPlainScript(kv::app::trackPathText(points))) std::abort();
    if (!isPlainScript(kv::app::trackMarkersText(points))) std::abort();
    for (const kv::TrackPoint& p : points)
        for (int unit : {0, 1}) {
            const QString label = kv::app::speedText(p.speedKnots, unit).trimmed();
            bool number = false;
            (void)label.toLongLong(&number);
            if (!number && label != QLatin1String("---")) std::abort();
        }
    return 0;
}
