// A card unmounted under the playing recording, for real: run in a private mount namespace
// (unshare -r -m) so the test may mount a tmpfs as the card.
#include "harness.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

using namespace kv::player;
using namespace kvtest;

namespace {

[[maybe_unused]] testing::Environment* const qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kFrames = 120; // frontRecording: 4 s at 30 fps

using CardUnmounted = PlayerFixture;

// The open recording keeps the card busy; once it is detached from the tree all the same (as a
// desktop does when the card is pulled), the player still reads the open file and plays it to
// its end, nothing is posted, the recording cannot be opened again, and the next one plays.
TEST_F(CardUnmounted, WhilePlayingTheRecordingPlaysToItsEndAndTheNextOnePlays) {
    MainView view;
    const std::string source = frontRecording();
    ASSERT_FALSE(source.empty());
    const std::filesystem::path card = fixtureDir() / ("card-" + std::to_string(getpid()));
    std::filesystem::create_directories(card);
    ASSERT_EQ(::mount("kvcard", card.c_str(), "tmpfs", 0, nullptr), 0)
        << "mount needs a private mount namespace: " << std::strerror(errno);
    const std::string path = (card / "front.mp4").string();
    std::filesystem::copy_file(source, path);

    // Without its sound the front reads no further ahead than its pictures.
    ASSERT_TRUE(open(path, 0, 1) && open(rearRecording(), 1, 1));
    ASSERT_TRUE(front.waitShown([](int i) { return i >= 3; }));
    EXPECT_EQ(::umount2(card.c_str(), 0), -1);
    EXPECT_EQ(errno, EBUSY);
    ASSERT_EQ(::umount2(card.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    EXPECT_FALSE(std::filesystem::exists(path));

    EXPECT_TRUE(waitUntil([&] {
        return PlayerGetPosition(players[0]) == -1 && PlayerGetPosition(players[1]) == -1;
    }));
    EXPECT_EQ(distinctIndices(front.shown()).back(), kFrames - 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.stops.empty()) << "posted " << view.stops.size() << " stops";
    for (auto*& p : players) {
        PlayerClose(p);
        p = nullptr;
    }

    EXPECT_EQ(openFile(path, 0, 0), nullptr);
    front.clear();
    ASSERT_TRUE(open(source, 0, 0));
    EXPECT_TRUE(front.waitShown([](int i) { return i >= 10; }));
    std::filesystem::remove(card);
}

} // namespace
