// Track texts, speed label and speed steps.
#include "app/trackdata.h"

#include <algorithm>
#include <cmath>

namespace kv::app {

namespace {

// A script's string literal of any text: letters, digits and a few signs as they are, every
// other character escaped, so no text can end the string or the script.
QString scriptString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            u == ' ' || u == ':' || u == '+' || u == '-' || u == '.')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
    }
    return out + QLatin1Char('"');
}

// Appends the valid fixes of points to a path text, with their stretch's number when it is 0 or
// more.
void appendPathPoints(QString& text, bool& first, std::span<const TrackPoint> points,
                      std::span<const QString> times, int stretch) {
    for (size_t i = 0; i < points.size(); ++i) {
        const TrackPoint& p = points[i];
        // A void fix is no place: its position is 0, 0 or a stale one. A valid fix is finite, so
        // no "inf" or "nan" ends the page's script.
        if (!p.isValidFix()) continue;
        if (!first) text += QStringLiteral(", ");
        first = false;
        text += QString::asprintf("[%f, %f, %d", p.latitude, p.longitude, int(i));
        if (i < times.size() && !times[i].isEmpty())
            text += QStringLiteral(", ") + scriptString(times[i]);
        else if (stretch >= 0)
            text += QStringLiteral(", \"\"");
        if (stretch >= 0) text += QStringLiteral(", %1").arg(stretch);
        text += QLatin1Char(']');
    }
}

} // namespace

QString trackPathText(std::span<const TrackPoint> points, std::span<const QString> times) {
    QString text = QStringLiteral("[");
    text.reserve(int(points.size()) * 64 + 2);
    bool first = true;
    appendPathPoints(text, first, points, times, -1);
    text += QLatin1Char(']');
    return text;
}

QString routePathText(std::span<const RouteStretch> stretches) {
    QString text = QStringLiteral("[");
    bool first = true;
    for (size_t s = 0; s < stretches.size(); ++s)
        appendPathPoints(text, first, stretches[s].points, stretches[s].times, int(s));
    text += QLatin1Char(']');
    return text;
}

QString trackMarkersText(std::span<const TrackPoint> points) {
    QString text = QStringLiteral("[");
    bool first = true;
    for (size_t i = 0; i < points.size(); i += 200) {
        const TrackPoint& p = points[i];
        if (!p.isValidFix()) continue;
        if (!first) text += QStringLiteral(", ");
        first = false;
        text += QString::asprintf(
            "{\"title\": \"%f/%f\",\"lat\": \"%f\",\"lng\": \"%f\",\"desc\": \"%d\"}", p.latitude,
            p.longitude, p.latitude, p.longitude, int(i));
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

QString distanceText(double metres, int speedUnit) {
    constexpr double kMetresPerMile = 1609.344, kMetresPerFoot = 0.3048;
    const double m = std::isfinite(metres) && metres > 0 ? metres : 0;
    if (speedUnit == 1)
        return m < kMetresPerMile / 10
                   ? QStringLiteral("%1 ft").arg(std::lround(m / kMetresPerFoot))
                   : QStringLiteral("%1 mi").arg(m / kMetresPerMile, 0, 'f', 1);
    return m < 1000 ? QStringLiteral("%1 m").arg(std::lround(m))
                    : QStringLiteral("%1 km").arg(m / 1000, 0, 'f', 1);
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
