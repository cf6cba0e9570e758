// Clip export from the main view: the dialog that writes the stretch between the two marks of
// the position slider, both channels, on a thread of its own with progress and cancel.
#pragma once

#include "clip/clip.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kv::app {

class CChildView;

// Language texts of the clip export.
namespace cliptext {
inline constexpr unsigned MarkStart = 280, MarkEnd = 281, ClearMarks = 282, ExportClip = 283,
                          Title = 284, Folder = 285, Browse = 286, KeyPicture = 287, Export = 288,
                          Cancel = 260, Exported = 290, Failed = 291, NoMarks = 292,
                          Cancelled = 293, Stretch = 294, Replace = 295, BurnIn = 296;
}

// What the time and speed burned into a clip's pictures come from, copied for the export's
// thread.
struct BurnInText {
    QDateTime start;                // the recording's first picture (UTC); invalid: no time shown
    double secondsPerFrame = 0;     // picture period of the source
    std::vector<double> speedKnots; // the front channel's speed by picture; none: no speed shown
    int speedUnit = 0;              // 1 mph, else km/h
};

// Where the text goes in a picture of that size: low on the left, clear of the frame-index
// strip at the top.
QRect burnInTextRect(int width, int height);
// Draws the time and speed of source picture `frame` into the picture.
void drawBurnInText(QImage& picture, const BurnInText& text, int frame);

// Shows the stretch, the folder and the files the clip goes to; Export starts the worker, whose
// progress the bar follows; Cancel stops it (the partial files go) or closes the dialog. The
// outcome is told in a message box and the dialog closes.
class ClipExportDlg : public QDialog {
public:
    // request: sources with outputs named in `folder` (replaced by the chosen folder on Export).
    ClipExportDlg(CChildView& view, clip::Request request, const QString& folder,
                  BurnInText burnIn);
    ~ClipExportDlg() override; // stops and waits for a running export

    bool running() const { return worker_.joinable(); }
    QString folder() const;
    void setFolder(const QString& folder);
    // What tests press.
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* filesLabel() const { return files_; }
    // "From ... to ...", from the key picture the clip begins at.
    QLabel* stretchLabel() const { return stretch_; }
    QCheckBox* burnInBox() const { return burnInBox_; }

private:
    void startExport();
    void cancelOrClose();
    void poll();
    void finish();
    void showFiles();
    void reject() override;

    CChildView& view_;
    clip::Request request_;
    BurnInText burnIn_;
    QCheckBox* burnInBox_ = nullptr;
    QLineEdit* folderEdit_ = nullptr;
    QLabel* files_ = nullptr;
    QLabel* stretch_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTimer* poll_ = nullptr;
    std::thread worker_;
    std::atomic<int> permille_{0}; // written by the worker
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false}; // the worker has stored result_
    clip::Result result_;           // the worker's until done_, then the GUI thread's
};

} // namespace kv::app
