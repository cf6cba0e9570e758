// Texts the main view derives from a recording: the track for the map page, the speed label,
// the speed-rate caption.
#pragma once

#include "metadata/recording.h"

#include <QString>

#include <span>

namespace kv::app {

// "[[lat, lng, index, "time"], ...]" over the valid fixes: each point with its index in the
// track (the page seeks there) and its clock time (the pins' tooltip; left out where times has
// none).
QString trackPathText(std::span<const TrackPoint> points, std::span<const QString> times = {});
// One recording's part of a trip's route: its track and, where known, its clock texts.
struct RouteStretch {
    std::span<const TrackPoint> points;
    std::span<const QString> times;
};
// The route of several recordings as one line: the valid fixes of each stretch in turn, each
// point as trackPathText writes it followed by the number of its stretch (its time "" where none
// is known): "[[lat, lng, index, "time", stretch], ...]".
QString routePathText(std::span<const RouteStretch> stretches);
// "[{marker}, ...]" for those of the points 0, 200, 400, ... that have a valid fix.
QString trackMarkersText(std::span<const TrackPoint> points);

// An acceleration component as the sensor graph takes it: 4 000 000 + trunc(a × 1 000 000). A
// corrupt component is clamped first, so the conversion stays defined and the sample keeps its
// place on the curve: not a number counts as 0, anything beyond ±2 000 (infinities too) as
// ±2 000.
int accelGraphValue(float a);
// An acceleration component as the graph prints it at the cursor ("%.2f"): the same clamp, so a
// corrupt sample shows 0 or ±2000.00 and never "nan", "inf" or a number forty digits long.
float accelShownValue(float a);

// The speed label: knots in km/h (mph when speedUnit is 1), truncated; "    ---" when negative
// or not finite.
QString speedText(double knots, int speedUnit);
// The speed label of a value already in the shown unit: "    ---" when negative, else "    value".
QString speedValueText(int value);

// A distance in the unit that goes with the unit of speed: metres below a kilometre, else
// kilometres to a tenth ("850 m", "12.3 km"); with mph (speedUnit 1) feet below a tenth of a
// mile, else miles ("420 ft", "7.6 mi").
QString distanceText(double metres, int speedUnit);

// The speed slider position 0..6 and what it means.
struct SpeedStep {
    QString caption; // "1/4x" .. "4x"
    int code;        // -4, -3, -2, 1, 2, 3, 4
};
SpeedStep speedStep(int sliderPos); // clamps into 0..6

} // namespace kv::app
