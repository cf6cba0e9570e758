// Track texts, speed label and speed steps.
#include "app/trackdata.h"

#include <algorithm>
#include <cmath>

namespace kv::app {

// Formats recorded data for display: track points as a line and as markers for the page's script,
// acceleration as graph integers, and speeds and playback steps as labels. Unusable numbers are
// skipped, replaced or shown as dashes.
QString trackPathText(std::span<const TrackPoint> points) {
    QString text = QStringLiteral("[");
    text.reserve(int(points.size()) * 48 + 2);
    bool first = true;
    for (const TrackPoint& p : points) {
        // "inf" or "nan" would end the page's script: such a point has no place on the line.
        if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude)) continue;
        if (!first) text += QStringLiteral(", ");
        first = false;
        text += QString::asprintf("[%f, %f]", p.latitude, p.longitude);
    }
    text += QLatin1Char(']');
    return text;
}

QString trackMarkersText(std::span<const TrackPoint> points) {
    QString text = QStringLiteral("[");
    double lat = 0, lng = 0;
    // One marker per 200 points: 450 points give indices 0, 200 and 400. A point without a valid
    // fix repeats the last marker's position, or 0/0 before the first fix.
    for (size_t i = 0; i < points.size(); i += 200) {
        if (points[i].isValidFix()) {
            lat = points[i].latitude;
            lng = points[i].longitude;
        }
        if (i) text += QStringLiteral(", ");
        text += QString::asprintf(
            "{\"title\": \"%f/%f\",\"lat\": \"%f\",\"lng\": \"%f\",\"desc\": \"%d\"}", lat, lng,
            lat, lng, int(i));
    }
    text += QLatin1Char(']');
    return text;
}

float accelShownValue(float a) {
    constexpr float kMaxAccel = 2000.0f;
    // NaN has to go first, as clamp would pass it through; infinities end at the limits.
    if (std::isnan(a)) return 0.0f;
    return std::clamp(a, -kMaxAccel, kMaxAccel);
}

int accelGraphValue(float a) {
    // 1.5 gives 5500000. The limit of 2000 keeps the largest result at 2004000000, which still
    // fits an int.
    return 4000000 + int(double(accelShownValue(a)) * 1000000.0);
}

QString speedText(double knots, int speedUnit) {
    if (!std::isfinite(knots)) return speedValueText(-1); // no speed to show
    return speedValueText(speedForDisplay(knots, speedUnit));
}

QString speedValueText(int value) {
    return value < 0 ? QStringLiteral("    ---") : QString::asprintf("    %d", value);
}

SpeedStep speedStep(int pos) {
    // Positions 0 to 2 give 1/4x to 1/2x with steps -4 to -2; 3 to 6 give 1x to 4x with steps 1 to
    // 4.
    pos = std::clamp(pos, 0, 6);
    if (pos < 3) return {QString::asprintf("1/%dx", 4 - pos), pos - 4};
    return {QString::asprintf("%dx", pos - 2), pos - 2};
}

} // namespace kv::app
