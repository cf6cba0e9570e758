// The dialog in which the user draws the zones to blur on a still: rectangles or ellipses dragged
// over the picture, the last one taken back, then the still blurred inside them.
#pragma once

#include "enhance/privacy.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <vector>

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
    // The still's pixel under a point of the widget.
    QPoint toStill(QPoint widgetPoint) const;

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

// Shows the dialog for a still and blurs the zones drawn in it in place. False when the user
// cancels (the still is left as it was).
bool blurDrawnZones(QWidget* parent, QImage& still, const ZonesTexts& texts);

} // namespace kv::enhance
