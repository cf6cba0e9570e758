// Fake USB drives on a umockdev test bed, and mount tables written to files. The tests run
// under umockdev-wrapper, so udev sees only the test bed, never this machine's devices.
#pragma once

// Before any Qt header: GLib's headers use a name that Qt defines as a keyword.
#include <umockdev.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace kv::test {

// One fake disk with one partition ("sdb" + "sdb1").
struct FakeDisk {
    std::string name{};           // "sdb"
    int minor = 16;               // of the disk; the partition is minor + 1 (major 8)
    int usbPort = 1;              // USB device 1-<port>
    std::string vid{}, pid{};     // idVendor / idProduct text; empty: a reader without ids
    bool removable = true;        // the disk's "removable" attribute
    bool usb = true;              // false: a fixed disk on the PCI bus
    std::string extraDiskProps{}; // more "E:" lines of the disk

    std::string partition() const { return name + "1"; }
    std::string devno() const { return "8:" + std::to_string(minor + 1); }
    std::string usbPath() const {
        return "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(usbPort);
    }
    std::string diskPath() const {
        if (!usb)
            return "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/" + name;
        return usbPath() + "/1-" + std::to_string(usbPort) +
               ":1.0/host6/target6:0:0/6:0:0:0/block/" + name;
    }
    std::string partitionPath() const { return diskPath() + "/" + partition(); }

    // The umockdev description: partition first, then its parents.
    std::string description() const {
        std::string d = "P: " + partitionPath() + "\nN: " + partition() +
                        "\nE: SUBSYSTEM=block\nE: DEVTYPE=partition\nE: DEVNAME=/dev/" +
                        partition() + "\nE: MAJOR=8\nE: MINOR=" + std::to_string(minor + 1) +
                        "\nA: dev=" + devno() + "\n\n";
        d += "P: " + diskPath() + "\nN: " + name +
             "\nE: SUBSYSTEM=block\nE: DEVTYPE=disk\nE: DEVNAME=/dev/" + name +
             "\nE: MAJOR=8\nE: MINOR=" + std::to_string(minor) + "\n" + extraDiskProps +
             "A: removable=" + (removable ? "1" : "0") + "\nA: dev=8:" + std::to_string(minor) +
             "\n\n";
        if (usb) {
            d += "P: " + usbPath() + "/1-" + std::to_string(usbPort) +
                 ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n\n";
            d += "P: " + usbPath() + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
            if (!vid.empty()) d += "A: idVendor=" + vid + "\n";
            if (!pid.empty()) d += "A: idProduct=" + pid + "\n";
            d += "\n";
        }
        return d;
    }
};

// A umockdev test bed for the life of the object.
class Testbed {
public:
    Testbed() : bed_(umockdev_testbed_new()) {}
    ~Testbed() { g_object_unref(bed_); }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Adds the disk; with the test bed's udev monitors listening, "add" events reach them.
    void plug(const FakeDisk& disk) {
        GError* error = nullptr;
        const bool ok = umockdev_testbed_add_from_string(bed_, disk.description().c_str(), &error);
        ASSERT_TRUE(ok) << (error ? error->message : "umockdev refused the device");
    }
    // Sends "remove" for the partition and the disk, as the kernel does when a stick is pulled.
    void unplugEvents(const FakeDisk& disk) {
        umockdev_testbed_uevent(bed_, ("/sys" + disk.partitionPath()).c_str(), "remove");
        umockdev_testbed_uevent(bed_, ("/sys" + disk.diskPath()).c_str(), "remove");
    }
    void uevent(const FakeDisk& disk, const char* action) {
        umockdev_testbed_uevent(bed_, ("/sys" + disk.partitionPath()).c_str(), action);
    }
    UMockdevTestbed* get() const { return bed_; }

private:
    UMockdevTestbed* bed_;
};

// A mountinfo line mounting the disk's partition at target.
inline std::string mountLine(int id, const FakeDisk& disk, const std::string& target,
                             const std::string& root = "/") {
    return std::to_string(id) + " 25 " + disk.devno() + " " + root + " " + target +
           " rw,relatime shared:1 - vfat /dev/" + disk.partition() + " rw\n";
}

// The lines every mount table starts with: the root and a few volumes without a disk.
inline std::string baseMounts() {
    return "21 1 254:1 / / rw,relatime shared:1 - ext4 /dev/mapper/root rw\n"
           "22 21 0:20 / /proc rw,nosuid shared:5 - proc proc rw\n"
           "23 21 0:21 / /run rw,nosuid shared:6 - tmpfs tmpfs rw,mode=755\n";
}

// A mount table file in a temporary folder.
class MountTable {
public:
    MountTable() : path_(dir_.filePath("mountinfo").toStdString()) { write(baseMounts()); }
    void write(const std::string& lines) const {
        // Replaced by renaming, as a table that changes under a reader would be.
        const std::string tmp = path_ + ".new";
        std::ofstream(tmp, std::ios::binary | std::ios::trunc) << lines;
        std::rename(tmp.c_str(), path_.c_str());
    }
    const std::string& path() const { return path_; }
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::string path_;
};

// Runs the event loop until done() holds or 10 s have passed; false on time-out.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace kv::test
