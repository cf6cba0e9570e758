// Clip export from the main view: the dialog that writes the stretch between the two marks of
// the position slider, both channels, under the wait dialog with its progress and Cancel.
#pragma once

#include "clip/clip.h"
#include "clip/compose.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv::app {

// What the clip export dialog asks of the main view.
class ClipExportHost {
public:
    virtual QString text(unsigned number) const = 0;
    virtual void rememberClipFolder(const QString& folder) = 0; // the folder the next export offers

protected:
    ~ClipExportHost() = default;
};

// Language texts of the clip export.
namespace cliptext {
inline constexpr unsigned MarkStart = 280, MarkEnd = 281, ClearMarks = 282, ExportClip = 283,
                          Title = 284, Folder = 285, Browse = 286, KeyPicture = 287, Export = 288,
                          Cancel = 260, Exported = 290, Failed = 291, NoMarks = 292,
                          Cancelled = 293, Stretch = 294, Replace = 295, BurnIn = 296,
                          SourceSize = 289, Composed = 297, Layouts = 298, ComposedFacts = 299;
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

// Shows the stretch, the folder and the files the clip goes to; Export hides it and writes the
// clip as long work (runWaitJob), whose Cancel stops it and removes the partial files. The
// outcome is told in a message box and the dialog closes; Cancel here closes it unused.
class ClipExportDlg : public QDialog {
public:
    // request: sources with outputs named in `folder` (replaced by the chosen folder on Export).
    ClipExportDlg(ClipExportHost& view, QWidget* owner, clip::Request request,
                  const QString& folder, BurnInText burnIn);

    QString folder() const;
    void setFolder(const QString& folder);
    // What tests press.
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* filesLabel() const { return files_; }
    // "From ... to ...", from the key picture the clip begins at.
    QLabel* stretchLabel() const { return stretch_; }
    QCheckBox* burnInBox() const { return burnInBox_; }
    // One video of both channels instead of a clip per channel, in the chosen layout (side by
    // side, stacked, picture in picture) and size (720p, 1080p, the front's).
    QCheckBox* composedBox() const { return composedBox_; }
    QComboBox* layoutBox() const { return layoutBox_; }
    QComboBox* sizeBox() const { return sizeBox_; }
    // Faces and plates blurred in the composed video; greyed, with the reason as its tip, where
    // the detector's data is not installed.
    QCheckBox* blurBox() const { return blurBox_; }

private:
    void startExport();
    void showFiles();
    void addComposedChoice(QVBoxLayout* layout);
    clip::ComposeRequest composeRequest() const;

    ClipExportHost& view_;
    clip::Request request_;
    BurnInText burnIn_;
    QCheckBox* burnInBox_ = nullptr;
    QCheckBox* composedBox_ = nullptr;
    QComboBox* layoutBox_ = nullptr;
    QComboBox* sizeBox_ = nullptr;
    QCheckBox* blurBox_ = nullptr;
    QLabel* composedNote_ = nullptr;
    std::string composedOutput_; // the composed video's path in the chosen folder
    QLineEdit* folderEdit_ = nullptr;
    QLabel* files_ = nullptr;
    QLabel* stretch_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace kv::app
