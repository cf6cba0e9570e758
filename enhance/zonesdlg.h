// The dialogs in which the user draws the zones to blur: on a still (rectangles or ellipses
// dragged over the picture, the last one taken back, then the still blurred inside them), and on
// the pictures of a stretch to export, where a zone may be placed anew at any later picture.
#pragma once

#include "enhance/privacy.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QLabel;

namespace kv::enhance {

// The dialog's texts, in the user's language.
struct ZonesTexts {
    QString title;     // the window's title
    QString hint;      // what to do, above the picture
    QString rectangle; // the shapes
    QString ellipse;
    QString removeLast; // takes the last zone back
    QString blur;       // accepts
    QString cancel;
};

// The still scaled to fit, with the zones drawn so far; a drag with the left button adds one.
class ZonePicture : public QWidget {
public:
    ZonePicture(const QImage& still, QWidget* parent);
    std::vector<ZoneKey> zones;             // in the still's pixels, frame 0
    ZoneShape shape = ZoneShape::Rectangle; // of the next zone
    int chosen = -1;                        // a zone drawn in another colour
    // Set: a finished drag is handed here instead of being added to `zones`.
    std::function<void(const ZoneKey&)> drawn;
    // Set: a click (a press and release too short for a zone) is handed here, in the still's
    // pixels.
    std::function<void(QPoint)> clicked;
    // The still's pixel under a point of the widget.
    QPoint toStill(QPoint widgetPoint) const;
    // Shows another picture (of the same size, as a stretch's pictures are).
    void setStill(const QImage& still);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage still_;
    bool dragging_ = false;
    QPoint from_, to_; // the drag, in the still's pixels
};

class PrivacyZonesDlg : public QDialog {
public:
    PrivacyZonesDlg(const QImage& still, const ZonesTexts& texts, QWidget* parent);
    // The zones drawn, in the still's pixels, as keys at `frame`.
    std::vector<ZoneKey> zones(int frame) const;
    ZonePicture* picture() const { return picture_; }

private:
    ZonePicture* picture_;
};

// The texts of the zone editor beside ZonesTexts: stepping through the pictures and ending a
// zone.
struct ZoneStepTexts {
    QString hint;                          // what to do, above the picture
    QString back, previous, next, forward; // a second back, a picture back, and forward
    QString position;                      // "%1" the picture's index, "%2" its time in seconds
    QString endZone;                       // ends the chosen zone at the shown picture
};

// The pictures of one channel's stretch: the source indices of its first and last picture, the
// picture rate (for the time shown) and each picture by its index (null when it cannot be read).
struct ZoneFrames {
    int first = 0, last = 0;
    double framesPerSecond = 30;
    std::function<QImage(int frame)> picture;
};

// Zones drawn on the pictures of a stretch of one channel, each a list of keys. A drag adds a
// zone from the shown picture on; a click chooses a zone, and the next drag places it anew from
// the shown picture on (a new key; between its keys the export keeps it on the object under
// it); "End here" ends the chosen zone at the shown picture. Each zone is shown at its latest
// key at or before the shown picture.
class ZoneKeysDlg : public QDialog {
public:
    ZoneKeysDlg(ZoneFrames frames, int frame, std::vector<Zone> zones, const ZonesTexts& texts,
                const ZoneStepTexts& steps, QWidget* parent);
    const std::vector<Zone>& zones() const { return zones_; }
    int frame() const { return frame_; }
    // Shows a picture of the stretch (clamped to it).
    void showFrame(int frame);
    // Chooses the zone, by its index in zones() (-1: none), as a click on it does.
    void choose(int zone);
    int chosen() const { return chosen_; }
    // Ends the chosen zone at the shown picture.
    void endChosen();
    ZonePicture* picture() const { return picture_; }

private:
    void placed(ZoneKey key);
    void clickedAt(QPoint point);
    void refresh();

    ZoneFrames frames_;
    int frame_ = 0;
    std::vector<Zone> zones_;
    std::vector<std::size_t> shown_; // the zone of each box the picture shows
    int chosen_ = -1;
    QString position_;
    ZonePicture* picture_;
    QLabel* where_;
};

// Shows the dialog for a still and blurs the zones drawn in it in place. False when the user
// cancels (the still is left as it was).
bool blurDrawnZones(QWidget* parent, QImage& still, const ZonesTexts& texts);

} // namespace kv::enhance
