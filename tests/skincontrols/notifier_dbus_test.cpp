// The card notifier through the desktop's notification service, on a private session bus
// (dbus-run-session) with a stand-in service of the test's own.
#include "skin/controls/taskbarnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using kv::skin::CTaskbarNotifier;

// What a desktop's notification service does with Notify, as far as the notifier uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint replaces;
        QString summary;
        QStringList actions;
        int timeout;
    };
    std::vector<Notice> shown;
    std::vector<uint> closed;

    void invoke(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << action;
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary,
                const QString&, const QStringList& actions, const QVariantMap&, int timeout) {
        shown.push_back({replaces, summary, actions, timeout});
        return replaces ? replaces : uint(shown.size()) + 40;
    }
    void CloseNotification(uint id) { closed.push_back(id); }
};

struct Inbox : kv::platform::MessageTarget {
    std::vector<unsigned> messages;
    kv::platform::LResult onMessage(unsigned m, kv::platform::WParam,
                                    kv::platform::LParam) override {
        messages.push_back(m);
        return 0;
    }
};

// The notice goes to the service with an "Open" action; invoking that action is the click,
// and only for our own notice. A second notice replaces the first; Hide closes it.
TEST(NotifierDesktop, OpenActionIsTheClick) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "needs a session bus (dbus-run-session)";
    FakeNotifications service;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &service,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));

    Inbox inbox;
    CTaskbarNotifier notifier;
    notifier.Create(&inbox, CTaskbarNotifier::Backend::DesktopNotification);
    notifier.Show(QStringLiteral("Camera memory card inserted [KV-R4 2CH]"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.shown.empty(); }, 10000));
    EXPECT_EQ(service.shown[0].summary, QStringLiteral("Camera memory card inserted [KV-R4 2CH]"));
    EXPECT_EQ(service.shown[0].actions, (QStringList{"open", "Open"}));
    EXPECT_EQ(service.shown[0].replaces, 0u);
    EXPECT_FALSE(notifier.isVisible()); // the service shows it, not our window
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.desktopNoticeId() == 41; }, 10000));

    notifier.Show(QStringLiteral("again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.shown.size() == 2; }, 10000));
    EXPECT_EQ(service.shown[1].replaces, 41u);

    service.invoke(99, "open"); // someone else's notice
    service.invoke(41, "default");
    service.invoke(41, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inbox.messages.empty(); }, 10000));
    // The signals arrive in order, so the two before it have been passed over by now.
    QCoreApplication::processEvents();
    EXPECT_EQ(inbox.messages, std::vector<unsigned>{kv::platform::msg::NotifierClicked});

    notifier.Hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.closed.empty(); }, 10000));
    EXPECT_EQ(service.closed, std::vector<uint>{41});
}

// Where windows place themselves the sliding window is the notice.
TEST(NotifierDesktop, WindowBackendOffWayland) {
    Inbox inbox;
    CTaskbarNotifier notifier;
    notifier.Create(&inbox);
    EXPECT_EQ(notifier.backend(), CTaskbarNotifier::Backend::Window);
}

} // namespace

#include "notifier_dbus_test.moc"
