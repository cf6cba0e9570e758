// Calls posted to a QObject's thread as events of our own.
#include "platform/queued.h"

#include <QCoreApplication>

namespace kv::platform {

namespace {

const QEvent::Type kPostedCall = QEvent::Type(QEvent::registerEventType());

class PostedCall : public QEvent {
public:
    explicit PostedCall(std::function<void()> call) : QEvent(kPostedCall), call_(std::move(call)) {}
    void run() { call_(); }

private:
    std::function<void()> call_;
};

} // namespace

void postCall(QObject* receiver, std::function<void()> call) {
    auto* event = new PostedCall(std::move(call));
    markPosted();
    QCoreApplication::postEvent(receiver, event);
}

bool runPostedCall(QEvent* e) {
    markDelivered(); // before the type is read: it belongs to the poster's writes
    if (e->type() != kPostedCall) return false;
    static_cast<PostedCall*>(e)->run();
    return true;
}

} // namespace kv::platform
