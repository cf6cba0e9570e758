// Removable drive discovery on libudev and libmount.
#include "catalogue/drives.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <libmount.h>
#include <libudev.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace kv {

Q_LOGGING_CATEGORY(drivesLog, "kv.catalogue.drives", QtWarningMsg)

namespace {

// Holders of the library objects, so no failure path frees by hand.
struct UdevFree {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
    void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
    void operator()(libmnt_table* t) const { mnt_unref_table(t); }
    void operator()(libmnt_iter* i) const { mnt_free_iter(i); }
    void operator()(libmnt_monitor* m) const { mnt_unref_monitor(m); }
    void operator()(FILE* f) const { std::fclose(f); }
};
template <class T> using Held = std::unique_ptr<T, UdevFree>;

// One line of the mount table, as far as drives care.
struct Mount {
    std::string target;
    std::string source; // "/dev/sdb1", or whatever the file system names
    dev_t devno = 0;    // 0 where the file system has no device (or an anonymous one)
    bool operator==(const Mount&) const = default;
};

// The mounts of the table at path, in table order; empty when it cannot be read. Only a regular
// file is read (opened without blocking, so a FIFO in its place cannot stall the viewer).
// Bind mounts of a sub-folder are left out: they are not a volume's root.
std::vector<Mount> readMountTable(const std::string& path) {
    std::vector<Mount> mounts;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCDebug(drivesLog, "mount table %s: %s", path.c_str(), std::strerror(errno));
        return mounts;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qCDebug(drivesLog, "mount table %s: not a regular file", path.c_str());
        ::close(fd);
        return mounts;
    }
    Held<FILE> file(::fdopen(fd, "r"));
    if (!file) {
        ::close(fd);
        return mounts;
    }
    Held<libmnt_table> table(mnt_new_table());
    if (!table || mnt_table_parse_stream(table.get(), file.get(), path.c_str()) != 0) {
        qCDebug(drivesLog, "mount table %s: cannot be parsed", path.c_str());
        return mounts;
    }
    Held<libmnt_iter> it(mnt_new_iter(MNT_ITER_FORWARD));
    libmnt_fs* fs = nullptr;
    while (it && mnt_table_next_fs(table.get(), it.get(), &fs) == 0) {
        const char* target = mnt_fs_get_target(fs);
        const char* root = mnt_fs_get_root(fs);
        if (!target || (root && std::strcmp(root, "/") != 0)) continue;
        const char* source = mnt_fs_get_srcpath(fs);
        if (!source) source = mnt_fs_get_source(fs);
        mounts.push_back({target, source ? source : "", mnt_fs_get_devno(fs)});
    }
    return mounts;
}

// The block device behind a mount: by device number, else by the /dev name of its source.
Held<udev_device> blockDeviceOf(udev* u, const Mount& m) {
    Held<udev_device> dev;
    if (major(m.devno) != 0) dev.reset(udev_device_new_from_devnum(u, 'b', m.devno));
    if (!dev && m.source.starts_with("/dev/")) {
        const std::string name = m.source.substr(m.source.rfind('/') + 1);
        if (!name.empty())
            dev.reset(udev_device_new_from_subsystem_sysname(u, "block", name.c_str()));
    }
    return dev;
}

bool isRemovable(udev_device* dev) {
    udev_device* disk = dev;
    if (const char* type = udev_device_get_devtype(dev); type && std::strcmp(type, "disk") != 0)
        disk = udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk");
    if (!disk) return false;
    const char* removable = udev_device_get_sysattr_value(disk, "removable");
    if (removable && std::strcmp(removable, "1") == 0) return true;
    for (udev_device* d : {dev, disk}) {
        const char* bus = udev_device_get_property_value(d, "ID_BUS");
        if (bus && std::strcmp(bus, "usb") == 0) return true;
    }
    return false;
}

// A hexadecimal id as the camera's identifier spells it ("4b56"); at most its first 9
// characters count, and text without leading hex digits reads as 0.
std::uint32_t parseHexId(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    text = text.substr(0, 9);
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return std::uint32_t(value);
}

// Reads the ids of the USB device behind dev; false when it has none. Writes the diagnostic
// lines of the examined drive.
bool readUsbIds(udev_device* dev, const std::string& mountPoint, std::uint32_t& vid,
                std::uint32_t& pid) {
    vid = pid = 0;
    qCDebug(drivesLog, "Drive %s:", mountPoint.c_str());
    const char* vidText = nullptr;
    const char* pidText = nullptr;
    if (udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device")) {
        vidText = udev_device_get_sysattr_value(usb, "idVendor");
        pidText = udev_device_get_sysattr_value(usb, "idProduct");
    }
    // Where udev's rules have run, the block device carries the same ids as properties.
    if (!vidText || !pidText) {
        vidText = udev_device_get_property_value(dev, "ID_VENDOR_ID");
        pidText = udev_device_get_property_value(dev, "ID_MODEL_ID");
    }
    if (vidText) qCDebug(drivesLog, "        vid: \"%s\"", vidText);
    if (pidText) qCDebug(drivesLog, "        pid: \"%s\"", pidText);
    if (udev_device* intf =
            udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface")) {
        if (const char* mi = udev_device_get_sysattr_value(intf, "bInterfaceNumber"))
            qCDebug(drivesLog, "        mi: \"%s\"", mi);
    }
    if (!vidText || !pidText || !*vidText || !*pidText) return false;
    vid = parseHexId(vidText);
    pid = parseHexId(pidText);
    return true;
}

std::vector<Mount> sortedByTarget(std::vector<Mount> mounts) {
    std::stable_sort(mounts.begin(), mounts.end(),
                     [](const Mount& a, const Mount& b) { return a.target < b.target; });
    // A mount point mounted over keeps only its top mount, the one that is visible.
    std::vector<Mount> top;
    for (auto& m : mounts) {
        if (!top.empty() && top.back().target == m.target)
            top.back() = std::move(m);
        else
            top.push_back(std::move(m));
    }
    return top;
}

} // namespace

bool identifyRemovableDrives(std::vector<DriveIdentity>& drives, const DriveSources& sources) {
    drives.clear();
    Held<udev> u(udev_new());
    if (!u) return false;
    bool any = false;
    for (const Mount& m : sortedByTarget(readMountTable(sources.mountTable))) {
        Held<udev_device> dev = blockDeviceOf(u.get(), m);
        if (!dev || !isRemovable(dev.get())) continue;
        DriveIdentity d{.mountPoint = m.target};
        any |= readUsbIds(dev.get(), m.target, d.vid, d.pid);
        drives.push_back(std::move(d));
    }
    return any;
}

bool identifyDrive(const std::string& mountPoint, std::uint32_t& vid, std::uint32_t& pid,
                   const DriveSources& sources) {
    vid = pid = 0;
    Held<udev> u(udev_new());
    if (!u) return false;
    std::optional<Mount> found;
    for (const Mount& m : readMountTable(sources.mountTable))
        if (m.target == mountPoint) found = m; // the last one is on top
    if (!found) return false;
    Held<udev_device> dev = blockDeviceOf(u.get(), *found);
    return dev && readUsbIds(dev.get(), mountPoint, vid, pid);
}

// --- watcher ---------------------------------------------------------------------------------

struct DriveWatcher::Impl {
    Events events;
    DriveSources sources;
    Held<udev> u;
    Held<udev_monitor> udevMonitor;
    Held<libmnt_monitor> mountMonitor;
    std::unique_ptr<QSocketNotifier> udevNotifier, mountNotifier;
    std::map<std::string, Mount> mounts; // the table as last read, by mount point
    std::set<std::string> unplugged;     // reported removed while still in the table

    void readUdev();
    void readMountMonitor();
    void rescan();
};

DriveWatcher::DriveWatcher(Events events, DriveSources sources) : impl_(std::make_unique<Impl>()) {
    impl_->events = std::move(events);
    impl_->sources = std::move(sources);
}

DriveWatcher::~DriveWatcher() = default;

bool DriveWatcher::start() {
    Impl& d = *impl_;
    d.mounts.clear();
    for (Mount& m : sortedByTarget(readMountTable(d.sources.mountTable)))
        d.mounts[m.target] = std::move(m);

    d.u.reset(udev_new());
    if (d.u) d.udevMonitor.reset(udev_monitor_new_from_netlink(d.u.get(), "udev"));
    if (d.udevMonitor && (udev_monitor_filter_add_match_subsystem_devtype(d.udevMonitor.get(),
                                                                          "block", nullptr) < 0 ||
                          udev_monitor_enable_receiving(d.udevMonitor.get()) < 0))
        d.udevMonitor.reset();
    if (d.udevMonitor) {
        d.udevNotifier = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(d.udevMonitor.get()),
                                                           QSocketNotifier::Read);
        QObject::connect(d.udevNotifier.get(), &QSocketNotifier::activated,
                         [this] { impl_->readUdev(); });
    } else {
        qCWarning(drivesLog, "no udev monitor: plugged devices are not seen");
    }

    d.mountMonitor.reset(mnt_new_monitor());
    int fd = -1;
    if (d.mountMonitor && mnt_monitor_enable_kernel(d.mountMonitor.get(), 1) == 0)
        fd = mnt_monitor_get_fd(d.mountMonitor.get());
    if (fd >= 0) {
        d.mountNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(d.mountNotifier.get(), &QSocketNotifier::activated,
                         [this] { impl_->readMountMonitor(); });
    } else {
        d.mountMonitor.reset();
        qCWarning(drivesLog, "no mount table monitor: new mounts are not seen");
    }
    return d.udevMonitor || d.mountMonitor;
}

void DriveWatcher::Impl::readMountMonitor() {
    // Clears the monitor's pending events; what changed is read from the table itself.
    mnt_monitor_event_cleanup(mountMonitor.get());
    rescan();
}

void DriveWatcher::Impl::readUdev() {
    std::vector<std::string> gone;
    while (Held<udev_device> dev{udev_monitor_receive_device(udevMonitor.get())}) {
        const char* action = udev_device_get_action(dev.get());
        if (!action || std::strcmp(action, "remove") != 0) continue;
        // A device pulled out while mounted: its mounts stay in the table until someone
        // unmounts them, but nothing can be read from them any more.
        const dev_t devno = udev_device_get_devnum(dev.get());
        const char* node = udev_device_get_devnode(dev.get());
        for (const auto& [target, m] : mounts) {
            const bool same = (devno != 0 && m.devno == devno) || (node && m.source == node);
            if (same && unplugged.insert(target).second) gone.push_back(target);
        }
    }
    for (const auto& target : gone)
        if (events.removed) events.removed(target);
    rescan();
}

void DriveWatcher::Impl::rescan() {
    std::map<std::string, Mount> now;
    for (Mount& m : sortedByTarget(readMountTable(sources.mountTable)))
        now[m.target] = std::move(m);
    std::vector<std::string> arrived, removed;
    for (const auto& [target, m] : now) {
        const auto old = mounts.find(target);
        if (old == mounts.end() || !(old->second == m)) {
            unplugged.erase(target); // a new volume in the place of one pulled out
            arrived.push_back(target);
        }
    }
    for (const auto& [target, m] : mounts)
        if (!now.count(target) && !unplugged.erase(target)) removed.push_back(target);
    // The state is settled before anyone hears of it, so a handler that runs an event loop of
    // its own (a message box) and lets the monitors in again sees no change twice.
    mounts = std::move(now);
    for (const auto& target : removed)
        if (events.removed) events.removed(target);
    for (const auto& target : arrived)
        if (events.arrived) events.arrived(target);
}

void DriveWatcher::rescan() {
    impl_->rescan();
}

} // namespace kv
