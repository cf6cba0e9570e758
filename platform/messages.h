// Window messages between the viewer's windows, modules and threads, on Qt events. Each message
// is sent or posted through its typed helper below and read back in onMessage by its reader, so
// the payload layouts (and every cast of WParam/LParam) live here only.
#pragma once

#include "platform/message_ids.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

class QByteArray;
class QImage;
class QString;
class QWidget;

namespace kv::platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

class MessageTarget;

namespace detail {
// Queues a message; refuses (false) the messages that carry a pointer.
bool post(MessageTarget* target, unsigned message, WParam wParam, LParam lParam);
} // namespace detail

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
    friend bool detail::post(MessageTarget*, unsigned, WParam, LParam);
    class Receiver;
    Receiver* receiver_;
};

// Queues a message for the target's thread; callable from any thread. False when the target
// is null or already destroyed, in which case nothing is queued. A message whose payload points
// at the sender's memory cannot be posted: it would be read after the sender moved on.
template <unsigned Message>
requires(!msg::carriesPointer(Message)) bool postMessage(MessageTarget* target, WParam wParam = 0,
                                                         LParam lParam = 0) {
    return detail::post(target, Message, wParam, lParam);
}

// Delivers the message at once on the calling thread (the target's own thread) and returns
// the answer; 0 for a null target. Payloads passed this way need live only for the call.
LResult sendMessage(MessageTarget* target, unsigned message, WParam wParam = 0, LParam lParam = 0);

// True while the target exists (it has not been destroyed).
bool isAlive(const MessageTarget* target);

// The main view; every panel and module reports to it. Set by the main view when it is
// created and cleared when it is destroyed.
extern MessageTarget* mainViewWindow;

// --- typed messages --------------------------------------------------------------------------

// LoadingText: a text, valid for the call.
LResult sendLoadingText(MessageTarget* target, const QString& text);
// The text of a LoadingText; null for any other message or when none was given.
const QString* messageText(unsigned message, LParam lParam);
// OpenFolder, OpenFile: a path as the file system's bytes, valid for the call (a name that is
// not UTF-8 stays itself). A path that came in as text is encoded as a file name.
LResult sendOpenFolder(MessageTarget* target, const QByteArray& folder);
LResult sendOpenFile(MessageTarget* target, const QByteArray& file);
LResult sendOpenFolder(MessageTarget* target, const QString& folder);
LResult sendOpenFile(MessageTarget* target, const QString& file);
// The path of an OpenFolder or OpenFile; null for any other message or when none was given.
const QByteArray* messagePath(unsigned message, LParam lParam);

// HeaderRightClick: the press's screen position.
bool postHeaderRightClick(MessageTarget* target, QPoint screenPos);
QPoint headerClickPoint(WParam wParam, LParam lParam);
bool postHeaderClick(MessageTarget* target);

bool postDeviceLost(MessageTarget* target);

// StopPlayback: whether the stop is for a read error, which the main view reports, and the id
// of the player that asks for it (0: not a player's). A player's stop may be read after the
// user opened another recording; the id lets the main view tell it from the current one's.
bool postStopPlayback(MessageTarget* target, bool readError, std::uint64_t playerId = 0);
LResult sendStopPlayback(MessageTarget* target, bool readError);
bool stopForReadError(WParam wParam);
std::uint64_t stopPlayerId(LParam lParam);

// GraphSeek: the clicked place, 0..10000 of the graph's width.
LResult sendGraphSeek(MessageTarget* target, int tenThousandths);
bool postGraphSeek(MessageTarget* target, int tenThousandths);
int graphSeekPlace(LParam lParam);

LResult sendTogglePlay(MessageTarget* target);

// VolumeArrived, VolumeRemoved: the drive letter of the frame's device-change notice, or the
// mount point of the volume (a text, valid for the call) as the drive watcher reports it.
LResult sendVolumeArrived(MessageTarget* target, char drive);
LResult sendVolumeRemoved(MessageTarget* target, char drive);
LResult sendVolumeArrived(MessageTarget* target, const QString& mountPoint);
LResult sendVolumeRemoved(MessageTarget* target, const QString& mountPoint);
char volumeDrive(WParam wParam);
// The mount point of a VolumeArrived or VolumeRemoved; null when it names only a drive letter.
const QString* volumeMountPoint(unsigned message, LParam lParam);

bool postPanelClosed(MessageTarget* target);
// The card notifier was clicked.
bool postNotifierClicked(MessageTarget* target);

// Command: a control's id (below 0x10000) and its notification code.
struct CommandNotice {
    int id = 0;
    unsigned code = 0;
};
LResult sendCommand(MessageTarget* target, int id, unsigned code = 0);
bool postCommand(MessageTarget* target, int id, unsigned code = 0);
CommandNotice commandOf(WParam wParam);

// HScroll: a slider's scroll code, its control id and its whole position.
struct ScrollNotice {
    unsigned code = 0;
    int controlId = 0;
    int position = 0;
};
LResult sendScroll(MessageTarget* target, const ScrollNotice& notice);
ScrollNotice scrollOf(WParam wParam, LParam lParam);

// The onMessage of a panel of skinned controls: a Command goes to onCommand with the control's
// id, an HScroll to onScroll with its notice, and every other message is ignored. Always 0.
template <class OnCommand, class OnScroll>
LResult routeControlMessage(unsigned message, WParam wParam, LParam lParam, OnCommand&& onCommand,
                            OnScroll&& onScroll) {
    if (message == msg::Command)
        onCommand(commandOf(wParam).id);
    else if (message == msg::HScroll)
        onScroll(scrollOf(wParam, lParam));
    return 0;
}

// MouseMove, LButtonDown, LButtonUp: the point in the label's client coordinates.
LResult sendMouse(MessageTarget* target, unsigned message, QPoint clientPos);
QPoint mousePoint(LParam lParam);

// BackgroundRequest: the requester asks for the picture behind rect of its own surface.
struct BackgroundRequest {
    QWidget* requester = nullptr;
    QImage* surface = nullptr; // the requester's off-screen surface
    QRect rect;                // in the requester's client coordinates
};
LResult sendBackgroundRequest(MessageTarget* target, BackgroundRequest& request);
// The request a BackgroundRequest message carries; null for any other message.
BackgroundRequest* backgroundRequestOf(unsigned message, LParam lParam);

} // namespace kv::platform
