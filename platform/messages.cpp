// Posted messages ride on QEvents to a hidden receiver that lives on the target's thread.
#include "platform/messages.h"
#include "platform/queued.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QString>

#include <mutex>
#include <unordered_set>

namespace kv::platform {

// Carries numbered messages between targets in two ways. A send calls onMessage directly on the
// caller's thread, while a post wraps the numbers in an event for the target's hidden receiver,
// which calls onMessage from its own thread's event loop. The set of live targets and its mutex
// decide whether a post is accepted. The typed helpers after that pack values into the two
// parameters, and their readers unpack them, so each pair must change together.
MessageTarget* mainViewWindow = nullptr;

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Holds plain numbers by value, so nothing in it depends on the poster after queuing.
struct MessageEvent : QEvent {
    MessageEvent(unsigned m, WParam w, LParam l)
        : QEvent(kMessageEvent), message(m), wParam(w), lParam(l) {}
    unsigned message;
    WParam wParam;
    LParam lParam;
};

// Live targets; a post checks membership and queues under the same lock, so a target that is
// being destroyed on its own thread never receives an event after its receiver is gone.
std::mutex liveMutex;
// A function-local set exists as soon as the first target registers, even one constructed during
// static initialisation.
std::unordered_set<const MessageTarget*>& live() {
    static std::unordered_set<const MessageTarget*> set;
    return set;
}

} // namespace

class MessageTarget::Receiver : public QObject {
public:
    explicit Receiver(MessageTarget* owner) : owner_(owner) {}
    bool event(QEvent* e) override {
        markDelivered(); // before the type is read: it belongs to the poster's writes
        // Events of other types, such as those Qt sends to a QObject itself, keep their normal
        // handling.
        if (e->type() != kMessageEvent) return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        owner_->onMessage(m->message, m->wParam, m->lParam);
        return true;
    }

private:
    MessageTarget* owner_;
};

// The receiver belongs to the thread that runs this constructor, which is what makes posts arrive
// there. It is created before the target enters the live set, so a post that finds the target also
// finds its receiver.
MessageTarget::MessageTarget() : receiver_(new Receiver(this)) {
    std::lock_guard lock(liveMutex);
    live().insert(this);
}

MessageTarget::~MessageTarget() {
    {
        // The target leaves the set before its receiver is deleted. A post that got in earlier has
        // finished queuing by the time this lock is held, and its event is discarded with the
        // receiver.
        std::lock_guard lock(liveMutex);
        live().erase(this);
    }
    // Deleting the receiver also discards the events still queued for it.
    delete receiver_;
}

namespace detail {
bool post(MessageTarget* target, unsigned message, WParam wParam, LParam lParam) {
    if (!target || msg::carriesPointer(message)) return false;
    // Held until the event is queued; releasing it after the membership test would let the
    // target's thread delete the receiver in between.
    std::lock_guard lock(liveMutex);
    // Only the address is compared, so a pointer to a destroyed target is not dereferenced here.
    if (!live().count(target)) return false;
    auto* event = new MessageEvent(message, wParam, lParam);
    markPosted();
    // Qt takes ownership of the event and may deliver it on the other thread at once, so the event
    // must not be touched after this call and markPosted has to come before it.
    QCoreApplication::postEvent(target->receiver_, event);
    return true;
}
} // namespace detail

LResult sendMessage(MessageTarget* target, unsigned message, WParam wParam, LParam lParam) {
    if (!target) return 0;
    // No live check and no lock here: the caller must know that the target still exists. Holding
    // the mutex would deadlock a handler that posts.
    return target->onMessage(message, wParam, lParam);
}

bool isAlive(const MessageTarget* target) {
    // From another thread the answer may be out of date once the lock is released; post makes its
    // own check under the lock.
    std::lock_guard lock(liveMutex);
    return live().count(target) != 0;
}

// --- typed messages --------------------------------------------------------------------------

namespace {

// Both halves are cut to 16 bits: low 5 and high 3 give 0x30005.
constexpr WParam packWords(unsigned low, unsigned high) {
    return (WParam(high & 0xFFFF) << 16) | (low & 0xFFFF);
}
constexpr unsigned lowWord(std::uintptr_t v) {
    return unsigned(v & 0xFFFF);
}
constexpr unsigned highWord(std::uintptr_t v) {
    return unsigned((v >> 16) & 0xFFFF);
}

LParam pointerParam(const void* p) {
    return reinterpret_cast<LParam>(p);
}

} // namespace

LResult sendLoadingText(MessageTarget* target, const QString& text) {
    return sendMessage(target, msg::LoadingText, 0, pointerParam(&text));
}
const QString* messageText(unsigned message, LParam lParam) {
    // The number is tested before the cast because in other messages lParam may hold a plain
    // number, not an address.
    if (message != msg::LoadingText) return nullptr;
    return reinterpret_cast<const QString*>(lParam);
}
LResult sendOpenFolder(MessageTarget* target, const QByteArray& folder) {
    return sendMessage(target, msg::OpenFolder, 0, pointerParam(&folder));
}
LResult sendOpenFile(MessageTarget* target, const QByteArray& file) {
    return sendMessage(target, msg::OpenFile, 0, pointerParam(&file));
}
LResult sendOpenFolder(MessageTarget* target, const QString& folder) {
    // The encoded temporary lives until the end of this full expression, so its address stays
    // valid for the whole send.
    return sendOpenFolder(target, QFile::encodeName(folder));
}
LResult sendOpenFile(MessageTarget* target, const QString& file) {
    return sendOpenFile(target, QFile::encodeName(file));
}
const QByteArray* messagePath(unsigned message, LParam lParam) {
    if (message != msg::OpenFolder && message != msg::OpenFile) return nullptr;
    return reinterpret_cast<const QByteArray*>(lParam);
}

// Screen coordinates are signed and may exceed 16 bits on large desktops: one per parameter.
bool postHeaderRightClick(MessageTarget* target, QPoint screenPos) {
    return postMessage<msg::HeaderRightClick>(target, WParam(LParam(screenPos.x())),
                                              LParam(screenPos.y()));
}
QPoint headerClickPoint(WParam wParam, LParam lParam) {
    // Reverses the signed widening done when posting, so -5 on a screen left of the primary one
    // comes back as -5.
    return QPoint(int(LParam(wParam)), int(lParam));
}
bool postHeaderClick(MessageTarget* target) {
    return postMessage<msg::HeaderClick>(target);
}

bool postDeviceLost(MessageTarget* target) {
    return postMessage<msg::DeviceLost>(target);
}

bool postStopPlayback(MessageTarget* target, bool readError, std::uint64_t playerId) {
    static_assert(sizeof(LParam) >= sizeof(playerId), "the player id rides whole in lParam");
    return postMessage<msg::StopPlayback>(target, readError ? 1 : 0, LParam(playerId));
}
LResult sendStopPlayback(MessageTarget* target, bool readError) {
    // lParam stays 0 here, so stopPlayerId reads it as no player's stop.
    return sendMessage(target, msg::StopPlayback, readError ? 1 : 0);
}
bool stopForReadError(WParam wParam) {
    return wParam == 1;
}
std::uint64_t stopPlayerId(LParam lParam) {
    return std::uint64_t(lParam);
}

LResult sendGraphSeek(MessageTarget* target, int tenThousandths) {
    // The place is passed on unclamped; keeping it within 0..10000 is up to the caller.
    return sendMessage(target, msg::GraphSeek, 0, LParam(tenThousandths));
}
bool postGraphSeek(MessageTarget* target, int tenThousandths) {
    return postMessage<msg::GraphSeek>(target, 0, LParam(tenThousandths));
}
int graphSeekPlace(LParam lParam) {
    return int(lParam);
}

LResult sendTogglePlay(MessageTarget* target) {
    return sendMessage(target, msg::TogglePlay);
}

LResult sendVolumeArrived(MessageTarget* target, char drive) {
    // The letter travels in wParam and lParam stays 0, so volumeMountPoint returns null and the
    // handler can tell this form from the mount point one.
    return sendMessage(target, msg::VolumeArrived, WParam(static_cast<unsigned char>(drive)));
}
LResult sendVolumeRemoved(MessageTarget* target, char drive) {
    return sendMessage(target, msg::VolumeRemoved, WParam(static_cast<unsigned char>(drive)));
}
char volumeDrive(WParam wParam) {
    return char(wParam & 0xFF);
}
LResult sendVolumeArrived(MessageTarget* target, const QString& mountPoint) {
    // The reverse of the letter form: wParam is 0, so volumeDrive yields a zero character.
    return sendMessage(target, msg::VolumeArrived, 0, reinterpret_cast<LParam>(&mountPoint));
}
LResult sendVolumeRemoved(MessageTarget* target, const QString& mountPoint) {
    return sendMessage(target, msg::VolumeRemoved, 0, reinterpret_cast<LParam>(&mountPoint));
}
const QString* volumeMountPoint(unsigned message, LParam lParam) {
    if (message != msg::VolumeArrived && message != msg::VolumeRemoved) return nullptr;
    return reinterpret_cast<const QString*>(lParam);
}

bool postPanelClosed(MessageTarget* target) {
    return postMessage<msg::PanelClosed>(target, 1);
}

bool postNotifierClicked(MessageTarget* target) {
    return postMessage<msg::NotifierClicked>(target);
}

LResult sendCommand(MessageTarget* target, int id, unsigned code) {
    // The id takes the low word and the code the high one: id 1001 with code 2 becomes 0x203E9.
    return sendMessage(target, msg::Command, packWords(unsigned(id), code));
}
bool postCommand(MessageTarget* target, int id, unsigned code) {
    return postMessage<msg::Command>(target, packWords(unsigned(id), code));
}
CommandNotice commandOf(WParam wParam) {
    return {int(lowWord(wParam)), highWord(wParam)};
}

// The position takes the whole second parameter: long recordings have more than 65 535 frames.
LResult sendScroll(MessageTarget* target, const ScrollNotice& notice) {
    // The order is the opposite of a Command: the scroll code is in the low word and the control
    // id in the high one.
    return sendMessage(target, msg::HScroll, packWords(notice.code, unsigned(notice.controlId)),
                       LParam(notice.position));
}
ScrollNotice scrollOf(WParam wParam, LParam lParam) {
    return {lowWord(wParam), int(highWord(wParam)), int(lParam)};
}

LResult sendMouse(MessageTarget* target, unsigned message, QPoint clientPos) {
    // Other messages are refused, since their readers would take the packed point for a different
    // payload.
    if (message != msg::MouseMove && message != msg::LButtonDown && message != msg::LButtonUp)
        return 0;
    return sendMessage(target, message, 0,
                       LParam(packWords(unsigned(clientPos.x()), unsigned(clientPos.y()))));
}
QPoint mousePoint(LParam lParam) {
    const auto v = std::uintptr_t(lParam);
    // The 16-bit casts restore the sign: x = -3 is packed as 0xFFFD and comes back as -3.
    // Coordinates must therefore fit -32768..32767.
    return QPoint(std::int16_t(lowWord(v)), std::int16_t(highWord(v)));
}

LResult sendBackgroundRequest(MessageTarget* target, BackgroundRequest& request) {
    return sendMessage(target, msg::BackgroundRequest, 0, pointerParam(&request));
}
BackgroundRequest* backgroundRequestOf(unsigned message, LParam lParam) {
    if (message != msg::BackgroundRequest) return nullptr;
    // The pointer is not const, so the handler works on the sender's own request, and only until
    // the send returns.
    return reinterpret_cast<BackgroundRequest*>(lParam);
}

} // namespace kv::platform
