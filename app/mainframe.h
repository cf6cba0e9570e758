// The borderless main frame: hosts the main view, gives the window its rounded shape and turns
// frame-level events (space key, volume arrival and removal) into messages to the view.
#pragma once

#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <memory>

class QKeyEvent;

namespace kv::app {

class CChildView;
class ScreenSaverBlock;
struct ViewOptions;

class CMainFrame : public QWidget {
public:
    static constexpr int kMinWidth = 975;
    static constexpr int kMinHeight = 490;
    // Device-change events and the logical-volume device type, as drive watchers report them.
    static constexpr unsigned kDeviceArrival = 0x8000;
    static constexpr unsigned kDeviceRemoveComplete = 0x8004;
    static constexpr unsigned kDeviceTypeVolume = 2;

    CMainFrame();
    ~CMainFrame() override;

    // Creates the main view inside the frame and publishes it as mainViewWindow. False when
    // the view cannot start, in which case the frame must not be shown.
    bool create(const ViewOptions& options);
    CChildView* view() const { return view_.get(); }

    // The frame's shape for an outer size: the rectangle with corners of radius 5 cut away.
    static QRegion roundedRegion(int width, int height);
    // Sets or clears the shape for the current size and state.
    void updateShape();

    // The drive letter of a volume's unit mask: 'A' + the lowest set bit of bits 0 to 25, '?'
    // when none of them is set.
    static char driveLetterOfUnitMask(std::uint32_t unitMask);
    // A device-change event from the drive watcher; always answers true.
    bool onDeviceChange(unsigned event, unsigned deviceType, std::uint32_t unitMask);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A key of the key table pressed in the frame or one of its panels; true when it acted.
    bool handleKey(QObject* watched, const QKeyEvent& key);
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Closes the view's open message boxes and menus; true when there was one.
    bool closeNestedWindows();
    // Destroys the view once no box or menu of it is open.
    void releaseView();

private:
    std::unique_ptr<CChildView> view_;
    ScreenSaverBlock* screenSaver_; // held off while the frame is the active window
};

} // namespace kv::app
