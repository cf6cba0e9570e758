// The small dialog shown while a recording is repaired: a text, the animated waiting picture
// and the share of the work done.
#pragma once

#include <QDialog>
#include <QLabel>

class QMovie;
class QProgressBar;

namespace kv::app {

// An animated picture control: plays a GIF with every frame's own delay and disposal, in a
// loop until it is destroyed; a picture of one frame is drawn once.
class CPictureEx : public QLabel {
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    // Loads a GIF from a file or a Qt resource path; false when it cannot be read.
    bool Load(const QString& path);
    // Starts playing (or draws the one frame).
    void Draw();
    void Stop();
    int frameCount() const;
    bool playing() const;

private:
    QMovie* movie_ = nullptr;
};

class RepairWaitDlg : public QDialog {
public:
    static constexpr int kTextId = 1006;
    static constexpr int kPictureId = 1007;
    static constexpr int kGifResource = 327;
    static constexpr const char* kObjectName = "RepairWaitDlg"; // to find it among the view's

    explicit RepairWaitDlg(QWidget* parent = nullptr);

    // Centres the dialog over `over`, keeping its size, and shows it.
    void showOver(QWidget* over);
    // fraction: 0 to 1.
    void setProgress(double fraction);
    int progress() const;
    QString text() const;
    CPictureEx* picture() const { return picture_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* text_;
    CPictureEx* picture_;
    QProgressBar* progress_;
};

} // namespace kv::app
