// Drive identity and the drive watcher on fake USB devices and mount tables from files.
#include "tests/drives/fake_drives.h"

#include "catalogue/drives.h"

#include <sys/stat.h>

#include <QCoreApplication>

namespace kv {
namespace {

using test::FakeDisk;
using test::mountLine;

constexpr std::uint32_t kCameraVid = 0x4B56, kCameraPid = 0x5204;

const FakeDisk kCameraG{.name = "sdb", .minor = 16, .usbPort = 1, .vid = "4b56", .pid = "5204"};
const FakeDisk kCameraE{.name = "sdc", .minor = 32, .usbPort = 2, .vid = "4B56", .pid = "5201"};
const FakeDisk kOtherStick{.name = "sdd", .minor = 48, .usbPort = 3, .vid = "0781", .pid = "5567"};
const FakeDisk kReaderNoIds{.name = "sde", .minor = 64, .usbPort = 4};
const FakeDisk kCameraNotRemovable{
    .name = "sdf", .minor = 80, .usbPort = 5, .vid = "4b56", .pid = "5203", .removable = false};
const FakeDisk kFixedDisk{.name = "sda", .minor = 0, .removable = false, .usb = false};
const FakeDisk kUsbBusNotRemovable{.name = "sdg",
                                   .minor = 96,
                                   .usbPort = 6,
                                   .vid = "1234",
                                   .pid = "abcd",
                                   .removable = false,
                                   .extraDiskProps = "E: ID_BUS=usb\n"};

class DrivesTest : public ::testing::Test {
protected:
    void plugAll() {
        for (const FakeDisk* d : {&kCameraG, &kCameraE, &kOtherStick, &kReaderNoIds,
                                  &kCameraNotRemovable, &kFixedDisk, &kUsbBusNotRemovable})
            bed.plug(*d);
    }
    DriveSources sources() const { return {.mountTable = table.path()}; }

    test::Testbed bed;
    test::MountTable table;
};

// The start-up search: removable volumes only, in mount point order whatever the table's order,
// with their ids; a reader without ids is listed but not identified.
TEST_F(DrivesTest, RemovableDrivesInMountPointOrder) {
    plugAll();
    table.write(test::baseMounts() + mountLine(30, kCameraG, "/media/G") +
                mountLine(31, kFixedDisk, "/home") + mountLine(32, kReaderNoIds, "/media/reader") +
                mountLine(33, kCameraNotRemovable, "/media/fixedcam") +
                mountLine(34, kOtherStick, "/media/stick") + mountLine(35, kCameraE, "/media/E") +
                mountLine(36, kUsbBusNotRemovable, "/media/usbdisk"));
    std::vector<DriveIdentity> drives;
    EXPECT_TRUE(identifyRemovableDrives(drives, sources()));
    const std::vector<DriveIdentity> expected{
        {"/media/E", 0x4B56, 0x5201},
        {"/media/G", kCameraVid, kCameraPid},
        {"/media/reader", 0, 0},
        {"/media/stick", 0x0781, 0x5567},
        {"/media/usbdisk", 0x1234, 0xABCD},
    };
    EXPECT_EQ(drives, expected);
}

// Arrival asks about one mount point, whatever kind of disk it is.
TEST_F(DrivesTest, IdentifyOneDrive) {
    plugAll();
    table.write(test::baseMounts() + mountLine(30, kCameraG, "/media/G") +
                mountLine(31, kFixedDisk, "/home") + mountLine(32, kReaderNoIds, "/media/reader") +
                mountLine(33, kCameraNotRemovable, "/media/fixedcam"));
    const struct {
        const char* mountPoint;
        bool identified;
        std::uint32_t vid, pid;
    } cases[] = {
        {"/media/G", true, kCameraVid, kCameraPid},
        // Not reported removable, so not found at start-up, but identified when it arrives.
        {"/media/fixedcam", true, 0x4B56, 0x5203},
        {"/media/reader", false, 0, 0}, // a USB device without ids
        {"/home", false, 0, 0},         // no USB device behind it
        {"/run", false, 0, 0},          // no disk at all
        {"/media/nothing", false, 0, 0},
        {"/media/G/", false, 0, 0}, // mount points are compared as they stand
    };
    for (const auto& c : cases) {
        std::uint32_t vid = 7, pid = 7;
        EXPECT_EQ(identifyDrive(c.mountPoint, vid, pid, sources()), c.identified) << c.mountPoint;
        EXPECT_EQ(vid, c.vid) << c.mountPoint;
        EXPECT_EQ(pid, c.pid) << c.mountPoint;
    }
}

// A volume whose device is gone must not hide the camera drives that follow it.
TEST_F(DrivesTest, MissingDeviceDoesNotEndTheSearch) {
    bed.plug(kCameraG);
    const FakeDisk vanished{
        .name = "sdz", .minor = 240, .usbPort = 9, .vid = "4b56", .pid = "5204"};
    table.write(test::baseMounts() + mountLine(30, vanished, "/media/A") +
                mountLine(31, kCameraG, "/media/B"));
    std::vector<DriveIdentity> drives;
    EXPECT_TRUE(identifyRemovableDrives(drives, sources()));
    EXPECT_EQ(drives, (std::vector<DriveIdentity>{{"/media/B", kCameraVid, kCameraPid}}));
}

// What the mount table says beyond plain lines: escaped and non-UTF-8 mount points, a volume
// mounted over another, a bind mount of a sub-folder, a device named only by its source.
TEST_F(DrivesTest, MountTableDetails) {
    bed.plug(kCameraG);
    bed.plug(kOtherStick);
    const std::string line = mountLine(30, kCameraG, "/media/my\\040card\\377");
    table.write(test::baseMounts() + line + mountLine(31, kCameraG, "/media/x", "/DCIM") +
                mountLine(32, kCameraG, "/media/over") + mountLine(33, kOtherStick, "/media/over") +
                "34 21 0:44 / /media/bysource rw - tmpfs /dev/sdb1 rw\n");
    std::vector<DriveIdentity> drives;
    EXPECT_TRUE(identifyRemovableDrives(drives, sources()));
    const std::vector<DriveIdentity> expected{
        {"/media/bysource", kCameraVid, kCameraPid},
        {"/media/my card\xff", kCameraVid, kCameraPid},
        {"/media/over", 0x0781, 0x5567},
    };
    EXPECT_EQ(drives, expected);
}

// A mount table that is missing, a FIFO (which must not block) or rubbish gives no drives.
TEST_F(DrivesTest, UnreadableMountTables) {
    bed.plug(kCameraG);
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string junk = dir.filePath("junk").toStdString();
    std::ofstream(junk) << "\x01\x02 not a mount table\n\n\n";
    for (const std::string& path :
         {dir.filePath("missing").toStdString(), fifo, junk, dir.path().toStdString()}) {
        std::vector<DriveIdentity> drives{{"/stale", 1, 1}};
        EXPECT_FALSE(identifyRemovableDrives(drives, {.mountTable = path})) << path;
        EXPECT_TRUE(drives.empty()) << path;
    }
}

// --- watcher ---------------------------------------------------------------------------------

struct Heard {
    std::vector<std::string> arrived, removed;
};

DriveWatcher::Events recordInto(Heard& heard) {
    return {.arrived = [&heard](const std::string& m) { heard.arrived.push_back(m); },
            .removed = [&heard](const std::string& m) { heard.removed.push_back(m); }};
}

// A stick plugged in and mounted is reported once with its mount point; pulled out, it is
// reported removed at once, and once only when its mount then goes away.
TEST_F(DrivesTest, WatcherReportsArrivalAndRemoval) {
    bed.plug(kOtherStick);
    const std::string before = test::baseMounts() + mountLine(30, kOtherStick, "/media/stick");
    table.write(before);
    Heard heard;
    DriveWatcher watcher(recordInto(heard), sources());
    ASSERT_TRUE(watcher.start());

    // The desktop mounts the card right after the kernel announces it; here the table is
    // ready first, so the uevent alone brings the news.
    table.write(before + mountLine(31, kCameraG, "/media/CAM"));
    bed.plug(kCameraG);
    ASSERT_TRUE(test::waitFor([&] { return !heard.arrived.empty(); })) << "no arrival";
    EXPECT_EQ(heard.arrived, std::vector<std::string>{"/media/CAM"});
    std::uint32_t vid = 0, pid = 0;
    EXPECT_TRUE(identifyDrive(heard.arrived[0], vid, pid, sources()));
    EXPECT_EQ(vid, kCameraVid);

    bed.unplugEvents(kCameraG);
    ASSERT_TRUE(test::waitFor([&] { return !heard.removed.empty(); })) << "no removal";
    EXPECT_EQ(heard.removed, std::vector<std::string>{"/media/CAM"});

    // The stale mount is cleaned up later; the stick is unmounted too.
    table.write(test::baseMounts());
    bed.uevent(kOtherStick, "change");
    ASSERT_TRUE(test::waitFor([&] { return heard.removed.size() >= 2; })) << "stick not removed";
    EXPECT_EQ(heard.removed, (std::vector<std::string>{"/media/CAM", "/media/stick"}));
    EXPECT_EQ(heard.arrived.size(), 1u);
}

// Volumes mounted when the watcher starts are not news; a volume mounted again at the same
// place after being pulled out is.
TEST_F(DrivesTest, WatcherRemountAfterUnplug) {
    bed.plug(kCameraG);
    const std::string mounted = test::baseMounts() + mountLine(30, kCameraG, "/media/CAM");
    table.write(mounted);
    Heard heard;
    DriveWatcher watcher(recordInto(heard), sources());
    ASSERT_TRUE(watcher.start());
    watcher.rescan();
    EXPECT_TRUE(heard.arrived.empty());

    bed.unplugEvents(kCameraG);
    ASSERT_TRUE(test::waitFor([&] { return heard.removed.size() == 1; }));
    // Plugged in again under a new name before the old mount was cleaned up.
    const FakeDisk again{.name = "sdh", .minor = 112, .usbPort = 7, .vid = "4b56", .pid = "5204"};
    table.write(test::baseMounts() + mountLine(31, again, "/media/CAM"));
    bed.plug(again);
    ASSERT_TRUE(test::waitFor([&] { return heard.arrived.size() == 1; })) << "no second arrival";
    EXPECT_EQ(heard.arrived[0], "/media/CAM");
    EXPECT_EQ(heard.removed.size(), 1u);
}

} // namespace
} // namespace kv
