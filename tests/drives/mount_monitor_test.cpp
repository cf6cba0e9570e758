// The drive watcher on the kernel's own mount table: run in a private mount namespace
// (unshare -r -m) so the test may mount, over a fake USB stick on a umockdev test bed.
#include "tests/drives/fake_drives.h"

#include "catalogue/drives.h"

#include <sys/mount.h>

namespace kv {
namespace {

// A real mount of the stick's partition reaches the watcher through the kernel's mount table
// monitor alone (no uevent), and the mounted volume is identified by its source device; its
// unmount is reported too.
TEST(MountMonitorTest, RealMountAndUnmount) {
    test::Testbed bed;
    const test::FakeDisk stick{
        .name = "sdb", .minor = 16, .usbPort = 1, .vid = "4b56", .pid = "5204"};
    bed.plug(stick);
    QTemporaryDir dir;
    const std::string target = dir.path().toStdString();

    std::vector<std::string> arrived, removed;
    DriveWatcher watcher({.arrived = [&](const std::string& m) { arrived.push_back(m); },
                          .removed = [&](const std::string& m) { removed.push_back(m); }});
    ASSERT_TRUE(watcher.start());
    // A tmpfs stands in for the stick's file system: its source names the fake partition.
    ASSERT_EQ(::mount("/dev/sdb1", target.c_str(), "tmpfs", 0, nullptr), 0)
        << "mount needs a private mount namespace: " << std::strerror(errno);
    ASSERT_TRUE(test::waitFor([&] { return !arrived.empty(); })) << "no arrival of " << target;
    EXPECT_EQ(arrived, std::vector<std::string>{target});
    std::uint32_t vid = 0, pid = 0;
    EXPECT_TRUE(identifyDrive(target, vid, pid));
    EXPECT_EQ(vid, 0x4B56u);
    EXPECT_EQ(pid, 0x5204u);

    ASSERT_EQ(::umount2(target.c_str(), 0), 0) << std::strerror(errno);
    ASSERT_TRUE(test::waitFor([&] { return !removed.empty(); })) << "no removal of " << target;
    EXPECT_EQ(removed, std::vector<std::string>{target});
    EXPECT_EQ(arrived.size(), 1u);
}

} // namespace
} // namespace kv
