// Capture of the channels' pictures, and the main view's capture and defog commands.
#include "app/capture.h"

#include "app/childview.h"
#include "app/childview_state.h"
#include "app/display.h"
#include "enhance/capture.h"
#include "enhance/defogdlg.h"
#include "enhance/zonesdlg.h"
#include "player/player.h"

#include <algorithm>

namespace kv::app {

namespace {
// The camera's largest picture; a 1080p recording shown on a smaller monitor still fits.
constexpr std::size_t kMinimumBuffer = std::size_t(1920) * 1080 * 4;
} // namespace

enhance::ZonesTexts zonesTexts(const std::function<QString(unsigned)>& say) {
    return {.title = say(text::ZonesTitle),
            .hint = say(text::ZonesHint),
            .rectangle = say(text::ZoneRectangle),
            .ellipse = say(text::ZoneEllipse),
            .removeLast = say(text::ZoneRemoveLast),
            .blur = say(text::ZonesBlur),
            .cancel = say(text::Cancel)};
}

std::array<QImage, 2> CaptureBuffers::grab(player::VideoState* front, player::VideoState* rear) {
    const std::size_t screen =
        std::size_t(std::max(0, screenWidth)) * std::max(0, screenHeight) * 4;
    for (auto& b : buffers_) {
        if (b.size() < std::max(screen, kMinimumBuffer)) b.resize(std::max(screen, kMinimumBuffer));
        std::fill(b.begin(), b.end(), 0);
    }
    std::array<QImage, 2> stills = {grabOne(front, buffers_[0]), grabOne(rear, buffers_[1])};
    if (blurFacesAndPlates) {
        enhance::PrivacyOptions privacy;
        privacy.faces = privacy.plates = true;
        for (QImage& still : stills)
            enhance::blurStillPicture(still, 0, privacy);
    }
    return stills;
}

QImage CaptureBuffers::grabOne(player::VideoState* player, std::vector<std::uint8_t>& buffer) {
    if (!player) return {};
    int width = 0, height = 0, stride = 0;
    if (player::PlayerCaptureFrame(player, buffer.data(), buffer.size(), &width, &height,
                                   &stride) != 0)
        return {};
    if (width <= 0 || height <= 0 || stride < width * 4) return {};
    // The bytes are B, G, R, A; the bitmap is 32-bit with its own copy of them.
    return QImage(buffer.data(), width, height, stride, QImage::Format_RGB32).copy();
}

namespace {

// With the zones choice on, each still in turn is shown for the user to draw the zones to blur;
// false when the user cancels one (nothing is then saved, printed or shown).
bool zonesDrawn(CChildView& view, bool on, std::array<QImage, 2>& stills) {
    if (!on) return true;
    const enhance::ZonesTexts texts =
        zonesTexts([&view](unsigned number) { return view.text(number); });
    for (QImage& still : stills)
        if (!enhance::blurDrawnZones(&view, still, texts)) return false;
    return true;
}

} // namespace

void CChildView::captureToFile() {
    if (!recordingLoaded()) return;
    pause();
    std::array<QImage, 2> stills = d_->capture.grab(d_->frontPlayer, d_->rearPlayer);
    if (!zonesDrawn(*this, d_->capture.blurDrawnZones, stills)) return;
    enhance::saveStills(this, stills[0], stills[1],
                        {.exists = text(text::FileExists),
                         .tell = [this](const QString& message) { alert(message); }});
}

void CChildView::captureToPrinter() {
    if (!recordingLoaded()) return;
    pause();
    std::array<QImage, 2> stills = d_->capture.grab(d_->frontPlayer, d_->rearPlayer);
    if (!zonesDrawn(*this, d_->capture.blurDrawnZones, stills)) return;
    for (const QImage& still : stills)
        if (!still.isNull())
            enhance::printBitmap(this, still, [this](const QString& message) { alert(message); });
}

void CChildView::openDefog() {
    restoreEnlarged();
    pause();
    std::array<QImage, 2> stills = d_->capture.grab(d_->frontPlayer, d_->rearPlayer);
    if (!zonesDrawn(*this, d_->capture.blurDrawnZones, stills)) return;
    enhance::DefogDlg& panel = *d_->defogDlg;
    panel.setPictures(stills[0], stills[1]);
    if (!panel.isVisible()) panel.move(window()->geometry().center() - panel.rect().center());
    panel.show();
    panel.raise();
}

} // namespace kv::app
