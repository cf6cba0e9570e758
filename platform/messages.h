// Window messages between the viewer's windows, modules and threads, on Qt events.
#pragma once

#include <cstdint>

namespace kv::platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// Custom messages, by the numbers every window and module agrees on.
namespace msg {
inline constexpr unsigned LoadingText = 0x2711; // text: status line of the loading dialog
inline constexpr unsigned OpenFolder = 0x2712;  // lParam: const QString*, folder or drive to open
inline constexpr unsigned OpenFile = 0x2713;    // lParam: const QString*, one file to add
inline constexpr unsigned SettingsChanged = 0x2714;  // the card's settings file was read
inline constexpr unsigned HeaderRightClick = 0x2715; // lParam: screen x low 16, y high 16
inline constexpr unsigned HeaderClick = 0x2716;      // sort order flips
inline constexpr unsigned DeviceLost = 0x2717;       // a renderer lost its target
inline constexpr unsigned StopPlayback = 0x2719;     // wParam 1: report a read error
inline constexpr unsigned GraphSeek = 0x271A;        // lParam: 0..10000 of the graph width
inline constexpr unsigned TogglePlay = 0x271B;       // space key
inline constexpr unsigned VolumeArrived = 0x271C;    // wParam: drive
inline constexpr unsigned VolumeRemoved = 0x271D;    // wParam: drive
inline constexpr unsigned NotifierClicked = 0x047B;
inline constexpr unsigned BackgroundRequest = 0x07EA; // a child asks its parent for its background
inline constexpr unsigned Command = 0x0111; // wParam: low 16 id, high 16 notification code
inline constexpr unsigned HScroll = 0x0114; // wParam: low 16 code, high 16 position
} // namespace msg

// Anything that receives messages: windows, the main view, dialogs. A target belongs to the
// thread that created it (the GUI thread for every window); posted messages are delivered
// there, in posting order. Destroying a target drops the messages still queued for it.
class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // Handles one message; the answer is returned to sendMessage and ignored for posts.
    virtual LResult onMessage(unsigned message, WParam wParam, LParam lParam) = 0;

private:
    friend bool postMessage(MessageTarget*, unsigned, WParam, LParam);
    class Receiver;
    Receiver* receiver_;
};

// Queues a message for the target's thread; callable from any thread. False when the target
// is null or already destroyed, in which case nothing is queued.
bool postMessage(MessageTarget* target, unsigned message, WParam wParam = 0, LParam lParam = 0);

// Delivers the message at once on the calling thread (the target's own thread) and returns
// the answer; 0 for a null target. Texts passed this way need live only for the call.
LResult sendMessage(MessageTarget* target, unsigned message, WParam wParam = 0, LParam lParam = 0);

// True while the target exists (it has not been destroyed).
bool isAlive(const MessageTarget* target);

// The main view; every panel and module reports to it. Set by the main view when it is
// created and cleared when it is destroyed.
extern MessageTarget* mainViewWindow;

inline constexpr WParam makeWParam(unsigned low, unsigned high) {
    return (WParam(high & 0xFFFF) << 16) | (low & 0xFFFF);
}
inline constexpr unsigned loWord(std::uintptr_t v) {
    return unsigned(v & 0xFFFF);
}
inline constexpr unsigned hiWord(std::uintptr_t v) {
    return unsigned((v >> 16) & 0xFFFF);
}

} // namespace kv::platform
