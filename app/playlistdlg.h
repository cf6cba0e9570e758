// The playlist panel: the catalogue's recordings in a skinned list under the main window;
// opens, deletes and verifies rows, offers the open commands, resizes vertically, tears off.
#pragma once

#include "catalogue/track_align.h"
#include "panels/panels.h"
#include "panels/resizeband.h"
#include "panels/slideson.h"
#include "platform/messages.h"
#include "skin/resstorage.h"

#include <QBasicTimer>
#include <QRect>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

class QTreeWidgetItem;

namespace kv::skin {
class CButtonEx;
class CSkinListCtrl;
class CStaticEx;
} // namespace kv::skin

namespace kv::app {

// What the playlist asks of the main view.
class PlaylistHost {
public:
    virtual void openRow(int row) = 0;
    virtual void deleteSelectedRows() = 0;
    virtual void runCommand(int id) = 0;   // a view command chosen here (open folder, open files)
    virtual void verifyRow(int row) = 0;   // checks the signature of the row's recording
    virtual void showPlaylistButton() = 0; // the panel closed: the view's button shows again

protected:
    ~PlaylistHost() = default;
};

// A trip header's one line: open or closed, date, start-end, length and, once read, distance,
// top speed (unitOfSpeed 1: miles) and marks; text gives the language's texts.
QString tripHeaderText(const Trip& trip, bool open, int unitOfSpeed,
                       const std::function<QString(unsigned)>& text);

class PlaylistDlg : public CSlideSon, public PlaylistPanel, public platform::MessageTarget {
public:
    // Control ids of the panel.
    static constexpr int kListId = 1066;
    static constexpr int kLabelId = 23553;
    static constexpr int kOpenButton = 23554, kDeleteButton = 23555, kCloseButton = 23556;
    // The column that shows how many event marks a recording has, and its heading's text.
    static constexpr int kColumns = 7, kMarksColumn = 5;
    // The column that says where a recording's track comes from (camera, imported, none).
    static constexpr int kTrackColumn = 6;
    static constexpr unsigned kMarksHeading = 340;
    // The list menu's command that exports the selected rows' GPS track.
    static constexpr int kExportTrack = 32790;
    // The list menu's command that imports a track for the selected rows.
    static constexpr int kImportTrack = 32791;
    // ...and the one that forgets the tracks imported for them (offered where there is one).
    static constexpr int kRemoveTrack = 32792;

    // parent: the main view (the panel docks to the view's frame).
    explicit PlaylistDlg(QWidget* parent);
    ~PlaylistDlg() override;

    // Builds the panel from the skin; the view, the store and the catalogue outlive the panel.
    void init(PlaylistHost* view, const skin::ResStorage* res, unsigned languageId,
              DataDirStruct* catalogue);

    // PlaylistRows / PlaylistPanel
    void clearRows() override;
    int addRow(const std::array<std::u16string, 5>& columns, const std::u16string& key) override;
    int rowCount() const override;
    std::u16string rowKey(int row) const override;
    std::vector<int> selectedRows() const override;
    void selectRow(int row) override;
    void setMarkedRow(int row) override;
    void deleteRow(int row) override;
    void repaintList() override;
    QWidget* window() override { return this; }

    // Counts the event marks of a recording by its key; the rows are counted a few at a time
    // while the GUI is idle, each once.
    void setMarkCounter(std::function<int(const std::u16string& key)> counter);
    // Counts up to `most` rows not counted yet, and tells where their track comes from (the
    // track column, from the catalogue); true when some are left.
    bool countMarks(int most);
    // The rows' track source and their trips' figures are told again when the GUI is idle
    // (their import changed).
    void tellTrackSourceAgain(const std::vector<int>& rows);

    // Trips (catalogue/trips.h) as header rows that open to their recordings. The rows stay the
    // recordings, numbered in the order shown; a header is no row. A click on a header opens or
    // closes it, a double click plays its trip from its start.
    void showTrips(bool on) override;
    bool showsTrips() const override { return showTrips_; }
    int tripHeaderCount() const;
    // Writes the headers' texts again (the unit of speed changed).
    void refreshTripHeaders();
    QTreeWidgetItem* tripHeader(int header) const;
    // The first row of the header's trip by time (its start); -1 when none is listed.
    int tripStartRow(int header) const;
    // Starts reading the distance, top speed and marks of the first header not read yet, on a
    // worker (a trip's files are walked whole); its header is filled when it is done and the
    // next is started. False when every header is read or one is being read.
    bool readTripFigures();
    // True while the recordings' lengths the first grouping by trip needs are read on a worker;
    // the rows are listed flat meanwhile and grouped when they come.
    bool readingLengths() const { return lengthsBusy_; }
    // Tests hold the lengths worker here, before it reads; stop turns true (and is notified)
    // when the panel closes.
    using LengthsGate = std::function<void(const std::atomic<bool>& stop)>;
    void setLengthsGate(LengthsGate gate) { lengthsGate_ = std::move(gate); }

    int markedRow() const { return markedRow_; }
    QString cellText(int row, int column) const;
    skin::CSkinListCtrl* list() const { return list_; }
    skin::CStaticEx* upperLabel() const { return upper_; }
    skin::CStaticEx* bottomBar() const { return bottom_; }
    skin::CButtonEx* button(int id) const;
    QSize skinSize() const { return skinSize_; }

    // Pop-up menus: items (text, command id) at a screen point; answers the chosen id, 0 for
    // none. Tests replace the chooser; by default a menu is shown.
    using MenuChooser =
        std::function<int(const std::vector<std::pair<QString, int>>& items, QPoint at)>;
    static void setMenuChooser(MenuChooser chooser);

    // The commands of the panel's buttons and menus.
    void onCommand(int id);
    // The list's right click on a row (-1 below the last row): verify that row, or export the
    // track of the selected rows (of that row alone when it is not among them).
    void onListRightClick(int row, QPoint globalPos);
    // A trip header's menu: the trip's track exported (its recordings played through).
    void onTripRightClick(int header, QPoint globalPos);
    // A track file dropped on the viewer: imported for the selected rows, else for the row
    // playing. Answers how many recordings took it.
    int importTrackFile(const QString& file);

    // The vertical rubber-band resize, driven by the two labels (code: their hit code).
    void rubberBandRelease(int code) override;

    platform::LResult onMessage(unsigned message, platform::WParam wParam,
                                platform::LParam lParam) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Imports a track (file, or asked for when empty) for the rows' recordings.
    int importTrackFor(const std::vector<int>& rows, const QString& file);
    QString text(unsigned number) const;
    static int chooseFromMenu(const std::vector<std::pair<QString, int>>& items, QPoint at,
                              QWidget* parent, const skin::ResStorage* res);
    bool handleKey(QKeyEvent* key, bool down);
    void layoutControls();
    QTreeWidgetItem* item(int row) const;
    // The row of a recording item; -1 for a header or none.
    int rowOf(const QTreeWidgetItem* it) const;
    int headerOf(const QTreeWidgetItem* it) const; // the trip of a header item, else -1
    void renumber(std::size_t from);
    // Rebuilds the tree from rows_: under trip headers, or flat.
    void regroup();
    void setHeaderText(QTreeWidgetItem* header);
    void startIdleWork();

    // Where a recording item keeps its row number, and a header its trip's index.
    static constexpr int kRowRole = Qt::UserRole + 1, kTripRole = Qt::UserRole + 2;

    PlaylistHost* view_ = nullptr;
    const skin::ResStorage* res_ = nullptr;
    DataDirStruct* catalogue_ = nullptr;
    unsigned languageId_ = 1033;

    skin::CSkinListCtrl* list_ = nullptr;
    skin::CStaticEx* upper_ = nullptr;
    skin::CStaticEx* bottom_ = nullptr;
    std::map<int, skin::CButtonEx*> buttons_;
    int markedRow_ = -1;
    std::vector<QTreeWidgetItem*> rows_; // the recording items, in row order
    bool showTrips_ = false;
    bool regroupPending_ = false; // rows were added under trip headers: regroup when idle
    std::vector<Trip> trips_;     // the headers' trips, by the trip index a header carries
    // Figures read, by the first key of a trip, so a refill does not read them again.
    std::map<std::u16string, Trip> figures_;
    // The worker reading one trip's figures; generation_ tells its answer from a regroup's.
    std::thread figuresWorker_;
    bool figuresBusy_ = false;
    unsigned generation_ = 0;
    void figuresRead(unsigned generation, int trip, Trip read);
    // The worker reading the lengths of recordings not read yet, stopped early when the panel
    // closes. False when every length is known (the trips are built at once).
    bool readLengths();
    void lengthsRead(std::vector<DataDirStruct::LengthToRead> read);
    std::thread lengthsWorker_;
    std::atomic<bool> stopLengths_{false};
    bool lengthsBusy_ = false;
    LengthsGate lengthsGate_;
    std::function<int(const std::u16string&)> markCounter_;
    QBasicTimer countTimer_;
    static constexpr int kMarksPerSlice = 8;

    // Skin geometry, relative to the panel's component.
    QSize skinSize_;
    QRect listSkinRect_;
    int bottomSkinHeight_ = 0;
};

} // namespace kv::app
