// The small dialog shown while a recording is repaired: a text, the animated waiting picture
// and the share of the work done. Other long work (a card scan, a signature check) shows it
// with texts of its own and a Cancel button.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QMovie;
class QProgressBar;
class QPushButton;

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
    // setProgress from any thread: the share is shown on the dialog's thread, once per percent.
    // The dialog may go first; what is still under way is then dropped.
    std::function<void(double fraction)> progressFromAnyThread();
    int progress() const;
    QString text() const;
    CPictureEx* picture() const { return picture_; }

    // Texts of another wait than a repair's.
    void setTexts(const QString& title, const QString& text);
    // Shows a Cancel button with that label; it, and Escape, call onCancel.
    void setCancel(const QString& label, std::function<void()> onCancel);
    QPushButton* cancelButton() const { return cancel_; }

    void reject() override;

protected:
    bool event(QEvent* event) override; // runs the progress posted by the worker
    void hideEvent(QHideEvent* event) override;

private:
    void fitSize();

    QLabel* text_;
    CPictureEx* picture_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    std::function<void()> onCancel_;
};

} // namespace kv::app
