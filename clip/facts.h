// Facts burned into an exported picture: the camera clock's date and time, the speed, the
// G-force as a bar, the position as text and a mini-map of the route with the car on it. Qt Gui
// only (QPainter on the picture), no widgets.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

#include "clip/clip.h"
#include "clip/compose.h"
#include "metadata/recording.h"

namespace kv::clip {

// Which facts are drawn; each on or off.
struct FactsChoice {
    bool time = false;
    bool speed = false;
    bool gforce = false;
    bool position = false;
    bool map = false;
    int speedUnit = 0; // 1 mph, else km/h
    // The time's words, %1 the camera clock's date and time: they say whose clock it is.
    QString timeLabel = QStringLiteral("Camera %1");
    QString tiles; // an MBTiles file for the mini-map; empty: the route on a plain ground
};

// What the facts come from, per front source picture.
struct Facts {
    QDateTime start;               // the recording's first picture by the camera clock (UTC)
    double secondsPerFrame = 0;    // the front's picture period
    std::vector<TrackPoint> track; // one point per front picture
    std::vector<AccelSample> g;    // one sample per front picture
};

// The facts of a front recording as its file holds them: the clock from its name, the track
// and samples from its boxes, the period from its frame count and the movie's length.
Facts readFacts(const std::string& frontPath);

// The boxes the facts go into in a picture of that size: the text panel low on the left, the
// mini-map low on the right, both clear of the frame-code band at the top.
QRect factsTextRect(int width, int height);
QRect miniMapRect(int width, int height);
// Where the chosen facts draw in a picture of that size (ComposeRequest::overlayAreas).
std::vector<Rect> factsAreas(int width, int height, const FactsChoice& choice);

// The mini-map of a track: the valid fixes fitted into the map's box (Web Mercator), tiles
// drawn under the route when a tile file is given and has them.
class MiniMap {
public:
    MiniMap(const std::vector<TrackPoint>& track, QRect box, const QString& tiles);
    ~MiniMap();
    MiniMap(const MiniMap&) = delete;
    MiniMap& operator=(const MiniMap&) = delete;
    // Where a position lies in the picture.
    QPointF pixel(double latitude, double longitude) const;
    // Draws the ground, the route and the car at track point `at` (none when it is no fix).
    void draw(QPainter& painter, int at) const;
    bool empty() const { return route_.empty(); }

private:
    struct Ground;
    QRect box_;
    double originX_ = 0, originY_ = 0, scale_ = 1; // world (0..1) to picture pixels
    std::vector<QPointF> route_;
    std::vector<int> routeIndex_; // the track point of each route vertex
    std::unique_ptr<Ground> ground_;
    std::vector<TrackPoint> track_;
};

// The colour of the car's dot on the mini-map.
inline constexpr QRgb kCarColour = 0xffff2020;

// Draws the chosen facts of front source picture `frame` into the picture; the mini-map, when
// chosen, must be made for the picture's size, its car at track point mapOffset + frame (the
// facts' track starting at mapOffset of the map's).
void drawFacts(QImage& picture, const Facts& facts, const FactsChoice& choice, int frame,
               const MiniMap* map, int mapOffset = 0);

// An overlay for the composed export drawing the facts into every picture (the mini-map is made
// once, for the first picture's size).
PictureOverlay factsOverlay(Facts facts, FactsChoice choice);
// The same for a composition of parts: facts[k] for the frames from bases[k] (ascending) on,
// the frame less its base being the part's front picture; the mini-map holds the routes of
// all the parts, the car on the one in play.
PictureOverlay factsOverlay(std::vector<Facts> facts, std::vector<int> bases, FactsChoice choice);
// The overlay of a composed export: the facts of each part's front, numbered as the
// composition numbers its pictures, read when it draws its first picture (on the export's
// thread); it draws nothing when the composition cannot be planned.
PictureOverlay composedFactsOverlay(const ComposeRequest& request, FactsChoice choice);

} // namespace kv::clip
