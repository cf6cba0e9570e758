// Removable drive discovery: the mounted volumes of USB storage and the vendor and product ids
// of the device behind each, read from udev and the mount table; a watcher for volumes that
// arrive or leave while the viewer runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

// One mounted volume. A drive is known by its mount point (bytes, as the mount table has it);
// vid and pid are 0 when the device behind it could not be identified.
struct DriveIdentity {
    std::string mountPoint;
    std::uint32_t vid = 0;
    std::uint32_t pid = 0;
    bool operator==(const DriveIdentity&) const = default;
};

// Where the discovery reads the mount table; tests hand it a file of their own.
struct DriveSources {
    std::string mountTable = "/proc/self/mountinfo";
};

// Every mounted volume of a removable disk (its "removable" attribute set, or on the USB bus),
// sorted by mount point, with its ids. True when at least one of them was identified. A volume
// whose device cannot be found is left unidentified and the others are still examined.
bool identifyRemovableDrives(std::vector<DriveIdentity>& drives, const DriveSources& sources = {});

// The ids of the USB device behind the volume mounted at mountPoint, whatever kind of disk it
// is. False (vid and pid 0) when nothing is mounted there or the device has no USB ids.
bool identifyDrive(const std::string& mountPoint, std::uint32_t& vid, std::uint32_t& pid,
                   const DriveSources& sources = {});

// Watches for volumes that are mounted or go away while the viewer runs: the udev monitor of
// block devices and the mount table's monitor, both on the calling thread's event loop (it must
// be a Qt thread with one). Volumes mounted when the watcher starts are not reported.
class DriveWatcher {
public:
    struct Events {
        // A volume was mounted at mountPoint.
        std::function<void(const std::string& mountPoint)> arrived;
        // The volume at mountPoint was unmounted, or its device was unplugged.
        std::function<void(const std::string& mountPoint)> removed;
    };

    explicit DriveWatcher(Events events, DriveSources sources = {});
    ~DriveWatcher();
    DriveWatcher(const DriveWatcher&) = delete;
    DriveWatcher& operator=(const DriveWatcher&) = delete;

    // Takes the current mount table and starts both monitors. False when neither monitor could
    // be set up (no arrival will be reported).
    bool start();
    // Reads the mount table again and reports what changed; the monitors call it.
    void rescan();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kv
