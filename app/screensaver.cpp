// Screen saver hold-off over the freedesktop session bus.
#include "app/screensaver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kv::app {

namespace {
// Holds the screen saver off with an Inhibit call and ends that with UnInhibit, which names the
// cookie Inhibit answered. The call is asynchronous, so setBlocked records the wish in wanted_ and
// the reply is checked against it. A cookie or a pending request stops a second Inhibit.
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
} // namespace

ScreenSaverBlock::ScreenSaverBlock(QObject* parent) : QObject(parent) {}

ScreenSaverBlock::~ScreenSaverBlock() {
    release();
}

void ScreenSaverBlock::setBlocked(bool blocked) {
    wanted_ = blocked;
    if (!blocked) {
        release();
        return;
    }
    if (cookie_ || pending_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << QStringLiteral("korvane-viewer") << QStringLiteral("Playing dash camera recordings");
    call.setAutoStartService(false);
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<quint32> reply = *w;
        w->deleteLater();
        // Cleared before the error check, so that after a failed call a later setBlocked(true) can
        // ask again.
        pending_ = false;
        if (reply.isError()) return;
        cookie_ = reply.value();
        if (!wanted_) release(); // unblocked while the request was under way
    });
}

void ScreenSaverBlock::release() {
    // Also the case while Inhibit is still under way: the reply's handler then calls release
    // again, with the cookie.
    if (!cookie_) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << cookie_;
    QDBusConnection::sessionBus().asyncCall(call);
    cookie_ = 0;
}

} // namespace kv::app
