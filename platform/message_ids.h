// The one table of message numbers every window, module and thread agrees on. Plain C++, so the
// core libraries can name the messages they send without the message layer's Qt parts.
#pragma once

namespace kv::platform::msg {

// Custom messages. The payload each carries is read and written only by the typed helpers of
// platform/messages.h.
inline constexpr unsigned LoadingText = 0x2711;      // text: status line of the loading dialog
inline constexpr unsigned OpenFolder = 0x2712;       // text: folder or drive to open
inline constexpr unsigned OpenFile = 0x2713;         // text: one file to add
inline constexpr unsigned SettingsChanged = 0x2714;  // the card's settings file was read
inline constexpr unsigned HeaderRightClick = 0x2715; // screen point of the press
inline constexpr unsigned HeaderClick = 0x2716;      // sort order flips
inline constexpr unsigned DeviceLost = 0x2717;       // a renderer lost its target
inline constexpr unsigned StopPlayback = 0x2719;     // whether to report a read error
inline constexpr unsigned GraphSeek = 0x271A;        // 0..10000 of the graph width
inline constexpr unsigned TogglePlay = 0x271B;       // space key
inline constexpr unsigned VolumeArrived = 0x271C;    // drive letter, or text: mount point
inline constexpr unsigned VolumeRemoved = 0x271D;    // drive letter, or text: mount point
inline constexpr unsigned NotifierClicked = 0x047B;
inline constexpr unsigned PanelClosed = 0x0405;       // a sliding panel closed
inline constexpr unsigned BackgroundRequest = 0x07EA; // a child asks its parent for its background
inline constexpr unsigned Command = 0x0111;           // control id and notification code
inline constexpr unsigned HScroll = 0x0114;           // scroll code, slider id and whole position
// Mouse input a label passes on to its notify window (client point).
inline constexpr unsigned MouseMove = 0x0200, LButtonDown = 0x0201, LButtonUp = 0x0202;

// Messages whose payload points at the sender's memory, valid only while a send is delivered.
// They have send helpers only; posting one is refused.
inline constexpr bool carriesPointer(unsigned message) {
    return message == LoadingText || message == OpenFolder || message == OpenFile ||
           message == VolumeArrived || message == VolumeRemoved || message == BackgroundRequest;
}

} // namespace kv::platform::msg
