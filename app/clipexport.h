// Clip export from the main view: the dialog that writes the stretch between the two marks of
// the position slider, both channels, under the wait dialog with its progress and Cancel.
#pragma once

#include "clip/clip.h"
#include "clip/compose.h"
#include "clip/trip.h"
#include "enhance/privacy.h"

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
                          SourceSize = 289, Composed = 297, Layouts = 298, ComposedFacts = 299,
                          ZonesFront = 560, ZonesRear = 561, ZonesCount = 562, EncodeAgain = 563,
                          BlurEncodes = 564, BlurNeedsEncoding = 565, ZonesStepHint = 566,
                          ZoneBack = 567, ZonePrevious = 568, ZoneNext = 569, ZoneForward = 570,
                          ZonePosition = 571, ZoneEnd = 572, JoinedNoBlur = 573, WholeTrip = 612,
                          AcrossTrip = 601, Joined = 603, Encoded = 604, Silent = 605, NoRear = 606,
                          TripTrack = 607, OneRecordingOnly = 609, SoundEncoded = 610,
                          SoundJoined = 616;
}

// What the time and speed burned into a clip's pictures come from, copied for the export's
// thread.
struct BurnInText {
    QDateTime start;                // the recording's first picture (UTC); invalid: no time shown
    double secondsPerFrame = 0;     // picture period of the source
    std::vector<double> speedKnots; // the front channel's speed by picture; none: no speed shown
    int speedUnit = 0;              // 1 mph, else km/h
    QString timeLabel = QStringLiteral("%1"); // the time's words, %1 the camera clock's reading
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
    // Faces and plates blurred in every picture; greyed, with the reason as its tip, where the
    // detector's data is not installed.
    QCheckBox* blurBox() const { return blurBox_; }
    // The zones the user draws on a channel's pictures (0 front, 1 rear), each button opening
    // the zone editor on the paused picture, or the stretch's first when that lies outside it.
    QPushButton* zonesButton(int channel) const { return zonesButtons_[channel == 1]; }
    std::vector<enhance::Zone>& zones(int channel) { return zones_[channel == 1]; }
    // The clips' pictures encoded again (a stream copy cannot blur); ticked by choosing a blur,
    // with the reason beside it; unticked while a blur is chosen, Export is refused.
    QCheckBox* encodeBox() const { return encodeBox_; }
    QLabel* blurNote() const { return blurNote_; }
    // Where the recording was paused, in seconds from its first picture.
    void setPausedAt(double seconds) { pausedAt_ = seconds; }
    // Opens the zone editor on a channel; the zones are kept when it is accepted.
    void editZones(int channel);
    // Reflects the blur chosen in the encoding choice, its note and the Export button.
    void updateBlur();
    // The whole trip the recording belongs to rather than the marks' stretch, as a clip per
    // channel joined across its recordings or as the composed video: shown once offerTrip gave
    // a trip of several recordings, with a button that writes the trip's track.
    QCheckBox* wholeTripBox() const { return wholeTripBox_; }
    QPushButton* tripTrackButton() const { return tripTrackButton_; }
    // The trip's recordings (repeats flagged) and its length on the trip's clock.
    void offerTrip(std::vector<clip::TripFile> files, double seconds);
    // The marks were set in two of the trip's recordings: the stretch between them, on the
    // trip's clock, is the one exported (unless the whole trip is chosen).
    void offerMarksAcross(double from, double to);
    // The recordings of a stretch of the trip being exported, or none for one recording's.
    std::vector<clip::TripPart> tripParts() const;
    // Whether the clips of a stretch of the trip are joined by copy or encoded again, and where
    // they lack sound or a rear; hidden for one recording's.
    QLabel* joinNote() const { return joinNote_; }

private:
    void startExport();
    void showFiles();
    void addComposedChoice(QVBoxLayout* layout);
    void addBlurChoice(QVBoxLayout* layout);
    clip::ComposeRequest composeRequest() const;
    // Each channel's blur: faces and plates as chosen, and its drawn zones.
    std::vector<enhance::PrivacyOptions> privacy() const;
    bool blurChosen() const;
    bool wholeTrip() const; // the whole trip is chosen
    std::vector<clip::TripPart> wholeTripParts() const;
    // The clips per channel of a stretch of the trip: their files, times and the note on the
    // join.
    void showJoined(const std::string& dir, std::vector<clip::TripPart> parts);
    void exportTripTrack();

    ClipExportHost& view_;
    clip::Request request_;
    BurnInText burnIn_;
    QCheckBox* burnInBox_ = nullptr;
    QCheckBox* composedBox_ = nullptr;
    QComboBox* layoutBox_ = nullptr;
    QComboBox* sizeBox_ = nullptr;
    QCheckBox* blurBox_ = nullptr;
    QPushButton* zonesButtons_[2] = {};
    QLabel* zonesLabel_ = nullptr;
    QCheckBox* encodeBox_ = nullptr;
    QLabel* blurNote_ = nullptr;
    std::vector<enhance::Zone> zones_[2];
    bool blurNeededEncoding_ = false; // a blur chosen for clips that would be copied
    double pausedAt_ = -1;
    QCheckBox* wholeTripBox_ = nullptr;
    std::vector<clip::TripFile> tripFiles_;
    double tripSeconds_ = 0;
    QString marksStretch_;                     // the stretch label's text for the marks
    std::vector<clip::TripPart> acrossParts_;  // the marks' stretch across recordings; empty none
    clip::TripClipRequest tripRequest_;        // the joined clips chosen; no parts: none
    std::vector<clip::TripPart> plannedParts_; // what plan_ was made for
    clip::TripClipPlan plan_;
    bool joinFails_ = false; // their planning failed, told in the join note
    bool detects_ = false;   // the face and plate detectors are there
    QLabel* joinNote_ = nullptr;
    QPushButton* tripTrackButton_ = nullptr;
    QLabel* composedNote_ = nullptr;
    std::string composedOutput_; // the composed video's path in the chosen folder
    QLineEdit* folderEdit_ = nullptr;
    QLabel* files_ = nullptr;
    QLabel* stretch_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace kv::app
