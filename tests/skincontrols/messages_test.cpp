// The typed message helpers: each payload reads back whole, through a post as through a send,
// and a message whose payload points at the sender's memory cannot be posted.
#include "platform/messages.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace pf = kv::platform;
namespace msg = kv::platform::msg;

namespace {
struct Message {
    unsigned message;
    pf::WParam wParam;
    pf::LParam lParam;
    QString text;    // the text of a text message, copied while it was valid
    QByteArray path; // the path of a path message, likewise
};
struct Target : pf::MessageTarget {
    std::vector<Message> got;
    pf::LResult onMessage(unsigned m, pf::WParam w, pf::LParam l) override {
        const QString* text = pf::messageText(m, l);
        const QByteArray* path = pf::messagePath(m, l);
        got.push_back({m, w, l, text ? *text : QString(), path ? *path : QByteArray()});
        return 7;
    }
};

template <unsigned M>
concept Postable = requires(pf::MessageTarget* t) {
    pf::postMessage<M>(t);
};
} // namespace

static_assert(!Postable<msg::OpenFile> && !Postable<msg::OpenFolder> &&
              !Postable<msg::LoadingText> && !Postable<msg::BackgroundRequest>);
static_assert(Postable<msg::HeaderClick> && Postable<msg::Command> && Postable<msg::HScroll>);

TEST(Messages, PayloadsReadBackWholeThroughPostsAndSends) {
    Target t;
    // Values beyond 16 bits and negative screen coordinates are carried whole.
    EXPECT_TRUE(pf::postHeaderRightClick(&t, QPoint(-1200, 70000)));
    EXPECT_TRUE(pf::postStopPlayback(&t, true, 0x1'0000'0002)); // a player's id beyond 32 bits
    EXPECT_TRUE(pf::postGraphSeek(&t, 10000));
    EXPECT_TRUE(pf::postCommand(&t, 32781, 3));
    EXPECT_TRUE(t.got.empty()); // posted, not yet delivered
    QCoreApplication::processEvents();
    ASSERT_EQ(t.got.size(), 4u);
    EXPECT_EQ(pf::headerClickPoint(t.got[0].wParam, t.got[0].lParam), QPoint(-1200, 70000));
    EXPECT_TRUE(pf::stopForReadError(t.got[1].wParam));
    EXPECT_EQ(pf::stopPlayerId(t.got[1].lParam), 0x1'0000'0002u);
    EXPECT_EQ(pf::graphSeekPlace(t.got[2].lParam), 10000);
    EXPECT_EQ(pf::commandOf(t.got[3].wParam).id, 32781);
    EXPECT_EQ(pf::commandOf(t.got[3].wParam).code, 3u);

    t.got.clear();
    EXPECT_EQ(pf::sendScroll(&t, {5, 20017, 1'000'000}), 7);
    EXPECT_EQ(pf::sendOpenFile(&t, QByteArray("/a/\xE9\xFF.mp4")), 7);
    pf::sendStopPlayback(&t, false);
    pf::sendVolumeArrived(&t, 'E');
    pf::sendMouse(&t, msg::MouseMove, QPoint(-3, 400));
    ASSERT_EQ(t.got.size(), 5u);
    const pf::ScrollNotice scroll = pf::scrollOf(t.got[0].wParam, t.got[0].lParam);
    EXPECT_EQ(scroll.code, 5u);
    EXPECT_EQ(scroll.controlId, 20017);
    EXPECT_EQ(scroll.position, 1'000'000);
    EXPECT_EQ(t.got[1].message, msg::OpenFile);
    EXPECT_EQ(t.got[1].path, QByteArray("/a/\xE9\xFF.mp4")); // bytes that are not UTF-8, whole
    EXPECT_TRUE(t.got[1].text.isNull());
    EXPECT_FALSE(pf::stopForReadError(t.got[2].wParam));
    EXPECT_EQ(pf::stopPlayerId(t.got[2].lParam), 0u); // not a player's
    EXPECT_EQ(pf::volumeDrive(t.got[3].wParam), 'E');
    EXPECT_EQ(pf::mousePoint(t.got[4].lParam), QPoint(-3, 400));
    // A text reader on another message gives nothing rather than a pointer of its numbers.
    EXPECT_EQ(pf::messageText(msg::HScroll, t.got[0].lParam), nullptr);
}

TEST(Messages, PointerPayloadsAreRefusedByTheQueueAndRequestsAnsweredInPlace) {
    Target t;
    QString text = QStringLiteral("gone by delivery");
    EXPECT_FALSE(pf::detail::post(&t, msg::OpenFolder, 0, pf::LParam(&text)));
    EXPECT_FALSE(pf::detail::post(&t, msg::LoadingText, 0, pf::LParam(&text)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(t.got.empty());

    struct Answerer : pf::MessageTarget {
        pf::LResult onMessage(unsigned m, pf::WParam, pf::LParam l) override {
            if (pf::BackgroundRequest* r = pf::backgroundRequestOf(m, l)) r->surface->fill(Qt::red);
            return 0;
        }
    } answerer;
    QImage surface(4, 4, QImage::Format_RGB32);
    surface.fill(Qt::black);
    pf::BackgroundRequest request{nullptr, &surface, QRect(0, 0, 4, 4)};
    pf::sendBackgroundRequest(&answerer, request);
    EXPECT_EQ(surface.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(pf::backgroundRequestOf(msg::OpenFile, pf::LParam(&request)), nullptr);
}
