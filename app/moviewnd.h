// A channel's video window: shows the pictures its renderers present, and turns mouse gestures
// into the view's enlarge and zoom operations.
#pragma once

#include "player/renderer.h"

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace kv::player {
struct VideoState;
}

namespace kv::app {

class MovieWndDlg;

// What a video window asks of the main view.
class MovieWndOwner {
public:
    virtual ~MovieWndOwner() = default;
    // The player of a channel (0 front, 1 rear), null when none.
    virtual player::VideoState* channelPlayer(int channel) const = 0;
    virtual int shownChannels() const = 0; // 2 side by side, anything else one channel
    virtual bool recordingLoaded() const = 0;
    virtual void setEnlarged(bool on, int channel) = 0;
    virtual MovieWndDlg* videoWindow(int channel) = 0;
    // The mouse reached the bottom of an enlarged channel: show the playback control panel.
    virtual void showControlPanelOver(MovieWndDlg* window) = 0;
};

class MovieWndDlg : public QWidget, public player::IPresentTarget {
public:
    explicit MovieWndDlg(QWidget* parent = nullptr);
    ~MovieWndDlg() override;

    void setOwner(MovieWndOwner* owner) { owner_ = owner; }
    void setChannel(int channel) { channel_ = channel; }
    int channel() const { return channel_; }
    bool enlarged() const { return enlarged_; }
    void setEnlargedFlag(bool on) { enlarged_ = on; }
    bool dragging() const { return dragging_; }

    // The picture presented last (null when none).
    QImage lastPicture() const;
    // Forgets the picture (the channel was closed) and repaints black.
    void clearPicture();

    // IPresentTarget: any thread.
    void present(const QImage& composed) override;
    QSize windowSize() const override;
    bool isAlive() const override { return alive_.load(); }

protected:
    bool event(QEvent* event) override; // runs the queued repaints
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    player::VideoState* ownPlayer() const;
    player::VideoState* otherPlayer() const;
    void endZoom();

    MovieWndOwner* owner_ = nullptr;
    int channel_ = 0;
    bool enlarged_ = false;
    QPoint dragStart_;
    bool dragging_ = false;
    QCursor dragCursor_;

    std::atomic<bool> alive_{true};
    std::atomic<bool> repaintQueued_{false};
    mutable std::mutex lock_; // guards picture_ and size_, shared with the player threads
    QImage picture_;
    QSize size_;
};

} // namespace kv::app
