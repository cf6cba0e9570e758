// Posted messages ride on QEvents to a hidden receiver that lives on the target's thread.
#include "platform/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <mutex>
#include <unordered_set>

namespace kv::platform {

MessageTarget* mainViewWindow = nullptr;

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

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
std::unordered_set<const MessageTarget*>& live() {
    static std::unordered_set<const MessageTarget*> set;
    return set;
}

} // namespace

class MessageTarget::Receiver : public QObject {
public:
    explicit Receiver(MessageTarget* owner) : owner_(owner) {}
    bool event(QEvent* e) override {
        if (e->type() != kMessageEvent) return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        owner_->onMessage(m->message, m->wParam, m->lParam);
        return true;
    }

private:
    MessageTarget* owner_;
};

MessageTarget::MessageTarget() : receiver_(new Receiver(this)) {
    std::lock_guard lock(liveMutex);
    live().insert(this);
}

MessageTarget::~MessageTarget() {
    {
        std::lock_guard lock(liveMutex);
        live().erase(this);
    }
    // Deleting the receiver also discards the events still queued for it.
    delete receiver_;
}

bool postMessage(MessageTarget* target, unsigned message, WParam wParam, LParam lParam) {
    if (!target) return false;
    std::lock_guard lock(liveMutex);
    if (!live().count(target)) return false;
    QCoreApplication::postEvent(target->receiver_, new MessageEvent(message, wParam, lParam));
    return true;
}

LResult sendMessage(MessageTarget* target, unsigned message, WParam wParam, LParam lParam) {
    if (!target) return 0;
    return target->onMessage(message, wParam, lParam);
}

bool isAlive(const MessageTarget* target) {
    std::lock_guard lock(liveMutex);
    return live().count(target) != 0;
}

} // namespace kv::platform
