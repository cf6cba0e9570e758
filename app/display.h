// Process-wide display values: the primary screen, the monitor of an enlarged channel, the render
// size.
#pragma once

namespace kv::app {

// Size of the primary screen, read once when the application starts (GUI thread writes, all read).
extern int screenWidth;
extern int screenHeight;
// Left edge of the work area and full size of the monitor nearest the main window; filled each
// time a channel is enlarged.
extern int displayLeft;
extern int displayWidth;
extern int displayHeight;

// Size of the converted pictures and of every renderer surface.
inline constexpr int kRenderWidth = 1280;
inline constexpr int kRenderHeight = 720;

// Reads the primary screen's size into screenWidth/screenHeight and resets displayLeft.
void initDisplayValues();

} // namespace kv::app
