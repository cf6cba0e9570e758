// The program's own pictures, outside the skin: loading dialog, card notifier, map notice,
// drag cursor and the animation of the repair wait dialog.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace skinbuilder {

QImage loadingPicture(); // bitmap 311: background of the loading dialog
QImage
notifierPicture(); // bitmap 314: the card notifier; its text goes in (10, 15, w - 10, h - 25)
QImage mapNoticePicture();                 // PNG 316: covers the map page while no map can be shown
QImage dragCursorPicture();                // cursor 317: a grabbing hand, hot spot at its centre
std::vector<QImage> waitAnimationFrames(); // GIF 327: a turning ring of dots
// The application icon, drawn at its size (the desktop's icon theme takes 16 to 256 pixels).
QImage programIcon(int size);
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// GIF89a of equal-sized frames that loops forever; delay in hundredths of a second.
QByteArray encodeGif(const std::vector<QImage>& frames, int delay);

// Writes every picture into dir (the icon as icon-<size>.png); false on the first failure.
bool writeProgramImages(const QString& dir);

} // namespace skinbuilder
