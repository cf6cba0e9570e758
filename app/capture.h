// The main view's two capture buffers and the grab of each channel's last shown picture.
#pragma once

#include "enhance/zonesdlg.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kv::player {
struct VideoState;
}

namespace kv::app {

// The zone dialogs' texts in the user's language, from the view's numbered texts.
enhance::ZonesTexts zonesTexts(const std::function<QString(unsigned)>& say);

class CaptureBuffers {
public:
    // Clears both buffers, then copies the last picture each given player showed (front into
    // the first, rear into the second) and makes a 32-bit bitmap of it. A channel without a
    // player, or whose player has shown nothing yet, gives a null image.
    // With blurFacesAndPlates on, the faces and licence plates found in each are blurred.
    std::array<QImage, 2> grab(player::VideoState* front, player::VideoState* rear);

    // The capture menu's choice: stills are saved, printed and defogged with faces and plates
    // blurred (where the detector's data is installed).
    bool blurFacesAndPlates = false;
    // The capture menu's other choice: each still is shown first for the user to draw the zones
    // to blur on it.
    bool blurDrawnZones = false;

private:
    QImage grabOne(player::VideoState* player, std::vector<std::uint8_t>& buffer);

    std::vector<std::uint8_t> buffers_[2]; // the screen's size, and at least a 1080p picture's
};

} // namespace kv::app
