// The burned-in facts: a text panel (time, speed with the G-force bar, position) and the mini-map,
// drawn with QPainter straight onto the export's BGRA picture.
#include "clip/facts.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "catalogue/data_dir.h"
#include "catalogue/imported_track.h"
#include "mbtiles/mbtiles.h"
#include "metadata/duration.h"

namespace kv::clip {

namespace {

// The G-force that fills the bar.
constexpr double kFullBarG = 1.5;
// The closest the mini-map comes: tile zoom 17, a few streets across.
constexpr double kMaxScale = 256.0 * (1 << 17);
// The side in pixels a tile counts as at its own zoom, so scale_ / kTileSize is the number of
// tiles across the world.
constexpr int kTileSize = 256;
constexpr int kMaxTileZoom = 20;
const QColor kPanel(0, 0, 0, 170);
const QColor kGround(44, 46, 54);
const QColor kRoute(70, 170, 255);

// The unit the text panel and the margins are measured in: 30 pixels in a 720-line picture, 45 in
// a 1080-line one, never under 18.
int rowHeight(int height) {
    return std::max(18, height / 24);
}

double worldX(double longitude) {
    return (longitude + 180.0) / 360.0;
}

// Web Mercator with 0 at the north edge, 0.5 at the equator and 1 at the south, so y grows
// downwards as in a picture. The clamp keeps the tangent and 1 / cos finite near the poles.
double worldY(double latitude) {
    const double phi = std::clamp(latitude, -85.05, 85.05) * M_PI / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / M_PI) / 2.0;
}

// The sign is told by the letter, so the numbers are printed without it; zero counts as north and
// east.
QString positionText(const TrackPoint& p) {
    return QStringLiteral("%1 %2°  %3 %4°")
        .arg(p.latitude < 0 ? QLatin1Char('S') : QLatin1Char('N'))
        .arg(std::abs(p.latitude), 0, 'f', 5)
        .arg(p.longitude < 0 ? QLatin1Char('W') : QLatin1Char('E'))
        .arg(std::abs(p.longitude), 0, 'f', 5);
}

} // namespace

// Whatever cannot be found keeps its default, and drawFacts leaves out the lines whose data is
// missing. Track and samples are kept in picture order, because drawFacts looks both up by frame
// number.
Facts readFacts(const std::string& frontPath) {
    Facts facts;
    RecordingMetadata meta;
    meta.read(frontPath);
    facts.track = recordingTrack(frontPath, meta);
    for (int i = 0; i < meta.sampleCount(); ++i)
        facts.g.push_back(meta.sample(i));
    const QString name =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(frontPath))).fileName();
    // The name's digits are taken as UTC only so that adding time to them never crosses a daylight
    // saving change; they are shown as they stand.
    if (const auto n = parseRecordingName(name.toStdU16String()))
        facts.start = QDateTime(QDate(n->year, n->month, n->day),
                                QTime(n->hour, n->minute, n->second), Qt::UTC);
    const double length = readDuration(frontPath);
    // A movie of 60 s with 1800 frames gives 1/30 s. When either is unknown the period stays 0 and
    // the clock shown stands at its start.
    if (length > 0 && meta.frameCount > 0) facts.secondsPerFrame = length / meta.frameCount;
    return facts;
}

// Room for three rows, half a row in from the left and bottom edges. At 1280x720 the row is 30,
// giving a box 450 by 90 at (15, 615).
QRect factsTextRect(int width, int height) {
    const int row = rowHeight(height);
    const int w = std::min(width / 2, row * 15);
    return QRect(row / 2, height - row / 2 - 3 * row, w, 3 * row);
}

// At 1280x720 the side is min(426, 144) = 144 and the box starts at (1121, 561).
QRect miniMapRect(int width, int height) {
    const int row = rowHeight(height);
    const int side = std::min(width / 3, height / 5); // below the pictures of a 16:9 side by side
    return QRect(width - row / 2 - side, height - row / 2 - side, side, side);
}

// These must cover what drawFacts paints for the same choice, so the text box is given at its full
// three rows even when fewer will be filled.
std::vector<Rect> factsAreas(int width, int height, const FactsChoice& choice) {
    std::vector<Rect> areas;
    auto add = [&](QRect r) { areas.push_back({r.x(), r.y(), r.width(), r.height()}); };
    if (choice.time || choice.speed || choice.gforce || choice.position)
        add(factsTextRect(width, height));
    if (choice.map) add(miniMapRect(width, height));
    return areas;
}

// --- the mini-map
// --------------------------------------------------------------------------------

// The map's ground with the route on it, drawn once.
struct MiniMap::Ground {
    QImage image;
};

MiniMap::MiniMap(const std::vector<TrackPoint>& track, QRect box, const QString& tiles)
    : box_(box), ground_(std::make_unique<Ground>()), track_(track) {
    // The bounds start inside out, beyond the 0..1 world, so the first valid fix replaces all
    // four; if there is none, x1 stays below x0.
    double x0 = 2, y0 = 2, x1 = -1, y1 = -1;
    for (const TrackPoint& p : track_) {
        if (!p.isValidFix()) continue;
        const double x = worldX(p.longitude), y = worldY(p.latitude);
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // Leaving here keeps route_ empty, which is what makes draw do nothing and never touch the
    // null ground image.
    if (x1 < x0 || box.isEmpty()) return;
    const double inner = box.width() * 0.8;
    // Starts at the closest view and only ever backs off until both spans fit. A car that never
    // moved has zero spans, which the tests below keep out of the division. In a 144 pixel box, a
    // route 0.001 of the world wide gives 115.2 / 0.001 = 115200 pixels per world.
    scale_ = kMaxScale;
    if (x1 > x0) scale_ = std::min(scale_, inner / (x1 - x0));
    if (y1 > y0) scale_ = std::min(scale_, inner / (y1 - y0));
    originX_ = (x0 + x1) / 2;
    originY_ = (y0 + y1) / 2;
    for (std::size_t i = 0; i < track_.size(); ++i) {
        if (!track_[i].isValidFix()) continue;
        // pixel needs the scale and origin set above and answers in picture coordinates; the box's
        // corner is taken off because the ground image has its own origin.
        route_.push_back(pixel(track_[i].latitude, track_[i].longitude) - QPointF(box.topLeft()));
        routeIndex_.push_back(int(i));
    }

    QImage& ground = ground_->image;
    ground = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
    ground.fill(kGround);
    QPainter p(&ground);
    p.setRenderHint(QPainter::Antialiasing);
    if (!tiles.isEmpty()) {
        const views::MBTilesFile file(tiles);
        // The nearest whole zoom, so tiles are stretched or shrunk as little as possible. A scale
        // of 115200 is 450 tiles across, log2 is about 8.8, so zoom 9 is used with each tile drawn
        // 225 pixels wide.
        const int z = std::clamp(int(std::lround(std::log2(scale_ / kTileSize))), 0, kMaxTileZoom);
        const double tilePixels = scale_ / double(1 << z); // one tile's side in the picture
        const double left = originX_ - box.width() / 2.0 / scale_;
        const double top = originY_ - box.height() / 2.0 / scale_;
        const int n = 1 << z;
        // The range is cut to tiles that exist, as a box near the world's edge reaches past it;
        // the map does not wrap round at 180 degrees.
        const int tx0 = std::max(0, int(std::floor(left * n)));
        const int ty0 = std::max(0, int(std::floor(top * n)));
        const int tx1 = std::min(n - 1, int(std::floor((left + box.width() / scale_) * n)));
        const int ty1 = std::min(n - 1, int(std::floor((top + box.height() / scale_) * n)));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A tile file that did not open skips the loop, and the route lies on the plain ground.
        for (int ty = ty0; file.isOpen() && ty <= ty1; ++ty) {
            for (int tx = tx0; tx <= tx1; ++tx) {
                const auto tile = file.tile(QStringLiteral("%1/%2/%3").arg(z).arg(tx).arg(ty));
                QImage picture;
                // A tile that is absent or cannot be decoded leaves the ground colour showing in
                // its place.
                if (!tile || !picture.loadFromData(tile->data)) continue;
                const QRectF at((double(tx) / n - left) * scale_, (double(ty) / n - top) * scale_,
                                tilePixels, tilePixels);
                p.drawImage(at, picture);
            }
        }
    }
    // Points without a fix were left out of route_, so a gap in reception is bridged by a straight
    // line.
    if (route_.size() > 1) {
        p.setPen(QPen(kRoute, std::max(2.0, box.width() / 60.0), Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPolyline(route_.data(), int(route_.size()));
    }
    p.setPen(QPen(QColor(255, 255, 255, 160), 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel puts the one-pixel pen on pixel centres, so the border is sharp and lies on
    // the box's outermost pixels.
    p.drawRect(QRectF(0.5, 0.5, box.width() - 1, box.height() - 1));
}

// Defined here, where Ground is complete, because the unique_ptr has to be able to delete it.
MiniMap::~MiniMap() = default;

QPointF MiniMap::pixel(double latitude, double longitude) const {
    const QPointF centre = QRectF(box_).center();
    return {centre.x() + (worldX(longitude) - originX_) * scale_,
            centre.y() + (worldY(latitude) - originY_) * scale_};
}

// `at` counts the points of the whole track, fixes or not, and is not an index into route_.
void MiniMap::draw(QPainter& painter, int at) const {
    if (route_.empty()) return;
    painter.drawImage(box_.topLeft(), ground_->image);
    if (at < 0 || at >= int(track_.size()) || !track_[std::size_t(at)].isValidFix()) return;
    const TrackPoint& p = track_[std::size_t(at)];
    const QPointF car = pixel(p.latitude, p.longitude);
    const double r = std::max(4.0, box_.width() / 28.0);
    // The caller goes on to paint the text with the same painter; without the restore the clip to
    // the map's box would cut the panel away.
    painter.save();
    painter.setClipRect(box_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, std::max(1.5, r / 3)));
    painter.setBrush(QColor::fromRgba(kCarColour));
    painter.drawEllipse(car, r, r);
    painter.restore();
}

// --- the text panel
// ------------------------------------------------------------------------------

void drawFacts(QImage& picture, const Facts& facts, const FactsChoice& choice, int frame,
               const MiniMap* map, int mapOffset) {
    QPainter painter(&picture);
    // The range is tested against this part's own track before mapOffset is added; otherwise a
    // frame past its end would put the car on the next part's route. With -1 the map is drawn
    // without a car.
    if (choice.map && map)
        map->draw(painter, frame >= 0 && frame < int(facts.track.size()) ? mapOffset + frame : -1);
    const TrackPoint* point =
        frame >= 0 && frame < int(facts.track.size()) ? &facts.track[std::size_t(frame)] : nullptr;
    QStringList lines;
    // Counted from the start each time, so rounding does not add up: frame 45 at 1/30 s is 1500
    // ms, shown as one second after the start.
    if (choice.time && facts.start.isValid())
        lines << choice.timeLabel.arg(
            facts.start.addMSecs(qint64(std::llround(frame * facts.secondsPerFrame * 1000)))
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Taken before the speed is added, so it is the row that the speed and the G-force bar share.
    const int speedLine = int(lines.size());
    if (choice.speed && point)
        lines << QStringLiteral("%1 %2")
                     .arg(speedForDisplay(point->speedKnots, choice.speedUnit))
                     .arg(choice.speedUnit == 1 ? QStringLiteral("mph") : QStringLiteral("km/h"));
    const bool gBar = choice.gforce && frame >= 0 && frame < int(facts.g.size());
    // Without a speed text an empty line holds the row for the bar, and keeps the panel from being
    // skipped below.
    if (gBar && !(choice.speed && point)) lines << QString();
    if (choice.position && point && point->isValidFix()) lines << positionText(*point);
    if (lines.isEmpty()) return;

    const QRect full = factsTextRect(picture.width(), picture.height());
    const int row = full.height() / 3;
    // The panel shrinks from the top and keeps its foot in place. QRect::bottom() is the last row
    // inside, hence the + 1: at 720 lines two lines of text start at 704 + 1 - 60 = 645.
    const QRect panel(full.left(), full.bottom() + 1 - row * int(lines.size()), full.width(),
                      row * int(lines.size()));
    painter.fillRect(panel, kPanel);
    QFont font = painter.font();
    font.setPixelSize(std::max(10, row * 7 / 10));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (int i = 0; i < int(lines.size()); ++i) {
        const QRect line(panel.left() + row / 3, panel.top() + i * row, panel.width() - row / 3,
                         row);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
    if (gBar) {
        // The car's sideways and lengthwise pull, the vertical one being mostly gravity.
        const AccelSample s = facts.g[std::size_t(frame)];
        // Pulls of 0.3 and 0.4 make 0.5 g, a third of the bar; the colour changes above 0.75 g. A
        // sample that is not finite shows an empty bar and 0.00 g.
        const double g = std::hypot(double(s.x), double(s.y));
        const double share = std::isfinite(g) ? std::clamp(g / kFullBarG, 0.0, 1.0) : 0;
        const int top = panel.top() + speedLine * row;
        const QRect bar(panel.left() + panel.width() * 9 / 20, top + row / 4,
                        panel.width() * 3 / 10, row / 2);
        painter.fillRect(bar, QColor(255, 255, 255, 60));
        painter.fillRect(QRect(bar.left(), bar.top(), int(bar.width() * share), bar.height()),
                         share > 0.5 ? QColor(255, 90, 60) : QColor(120, 220, 120));
        painter.drawText(QRect(bar.right() + row / 4, top, panel.right() - bar.right(), row),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QString::asprintf("%.2f g", std::isfinite(g) ? g : 0.0));
    }
}

PictureOverlay factsOverlay(Facts facts, FactsChoice choice) {
    std::vector<Facts> one;
    one.push_back(std::move(facts));
    return factsOverlay(std::move(one), {0}, std::move(choice));
}

// The state is shared by pointer, so copies of the returned function use one map instead of each
// building its own.
PictureOverlay factsOverlay(std::vector<Facts> facts, std::vector<int> bases, FactsChoice choice) {
    struct State {
        std::vector<Facts> facts;
        std::vector<int> bases;
        std::vector<int> trackBases; // where each part's track starts in the map's
        std::vector<TrackPoint> route;
        FactsChoice choice;
        std::unique_ptr<MiniMap> map;
        QSize mapSize; // the picture size the map was made for
    };
    auto state = std::make_shared<State>();
    // Gives each part exactly one base: surplus ones are dropped, missing ones repeat the last.
    bases.resize(facts.size(), bases.empty() ? 0 : bases.back());
    for (const Facts& f : facts) {
        // Tracks are joined end to end, so tracks of 1800 and 900 points start at 0 and 1800.
        // These offsets count track points and are kept apart from the frame bases, which count
        // pictures.
        state->trackBases.push_back(int(state->route.size()));
        state->route.insert(state->route.end(), f.track.begin(), f.track.end());
    }
    state->facts = std::move(facts);
    state->bases = std::move(bases);
    state->choice = std::move(choice);
    return [state](std::uint8_t* bgra, int width, int height, int stride, int, int frame) {
        if (state->facts.empty()) return;
        // Wraps the export's buffer without copying, so painting on the image changes the picture
        // to be encoded.
        QImage picture(bgra, width, height, stride, QImage::Format_ARGB32_Premultiplied);
        if (state->choice.map && (!state->map || QSize(width, height) != state->mapSize)) {
            state->map = std::make_unique<MiniMap>(state->route, miniMapRect(width, height),
                                                   state->choice.tiles);
            state->mapSize = QSize(width, height);
        }
        // The part in play: the last whose first frame is at or before this one.
        const auto after = std::upper_bound(state->bases.begin(), state->bases.end(), frame);
        // With bases 0 and 1800, frame 1799 falls in part 0 and frame 1800 in part 1, as its
        // picture 0.
        const std::size_t k =
            after == state->bases.begin() ? 0 : std::size_t(after - state->bases.begin() - 1);
        drawFacts(picture, state->facts[k], state->choice, frame - state->bases[k],
                  state->map.get(), state->trackBases[k]);
    };
}

PictureOverlay composedFactsOverlay(const ComposeRequest& request, FactsChoice choice) {
    // Read with the first picture, on the export's thread: a trip's worth of files takes a
    // while, which the caller's thread should not wait for.
    auto overlay = std::make_shared<PictureOverlay>();
    ComposeRequest stretch; // what planning needs, not the hooks
    stretch.output = request.output;
    stretch.parts = partsOf(request);
    // Holds its own copies, since it runs later, when the caller's request may be gone.
    auto read = [stretch = std::move(stretch), choice = std::move(choice)]() -> PictureOverlay {
        const ComposePlan plan = planCompose(stretch);
        // An empty function stands for nothing to draw; the caller below tests for it before
        // calling.
        if (plan.result.status != Status::Ok) return {};
        std::vector<Facts> facts;
        // Read in the order of the parts, so that facts[k] belongs to frameBases[k].
        for (const TripPart& part : stretch.parts)
            facts.push_back(readFacts(part.front));
        return factsOverlay(std::move(facts), plan.frameBases, choice);
    };
    return [overlay, read = std::move(read), done = false](std::uint8_t* bgra, int width,
                                                           int height, int stride, int channel,
                                                           int frame) mutable {
        if (!done) {
            *overlay = read();
            // Set even when planning failed, so the files are not read again for every picture.
            done = true;
        }
        if (*overlay) (*overlay)(bgra, width, height, stride, channel, frame);
    };
}

} // namespace kv::clip
