// The sensor panel.
#include "views/sensordlg.h"

#include "platform/language.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/staticex.h"
#include "skin/skinids.h"
#include "views/panelkeys.h"
#include "views/pushgraph.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace kv::views {

namespace ids = skin::ids;

namespace {
// Builds the docked panel from the skin and passes acceleration samples, cursor position and marks
// on to one push graph. init creates the graph and the close button; until then the methods that
// feed the graph return without effect. For a new recording reset empties the graph, pushSample
// fills it without painting, and the next call that updates the graph shows the curves. Keys, the
// close button, the context menu and dropped paths are handled by the panel itself.
constexpr unsigned kCloseTooltip = 198;
// The values keep this far from the edges of their boxes.
constexpr int kValueInset = 4;

// The colour of axis 0 (X), 1 (Y) or 2 (Z), as the skin's letters show it.
skin::ColorRef axisColour(int axis) {
    return skin::toColorRef(QColor::fromRgb(skin::kSensorAxisRgb[axis]));
}

// The three lines, X, Y and Z, with ids 0, 1 and 2.
void addAxisLines(C2DPushGraph* graph) {
    for (int axis = 0; axis < 3; ++axis)
        graph->AddLine(axis, axisColour(axis));
}
} // namespace

SensorDlg::SensorDlg(QWidget* parent) : CSlideSon(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
}

SensorDlg::~SensorDlg() = default;

void SensorDlg::init(const skin::ResStorage* res, unsigned languageId) {
    languageId_ = languageId;
    const skin::SkinRect panel = res->GetRect(ids::kSensorPanel);
    resize(panel.width(), panel.height());
    auto rectOf = [&](skin::SkinId id) {
        return res->GetRect(id, panel.left, panel.top).toQRect();
    };

    // The whole background is the handle that moves the panel.
    background_ = new skin::CStaticEx(this, skin::basestyle::BackBuffer, kBackgroundId);
    background_->SetImages(res->GetImages(ids::kSensorPanel));
    background_->setGeometry(rectOf(ids::kSensorPanel));
    background_->SetResizeTarget(this, skin::staticstyle::MovesTarget);
    background_->setNotifyWindow(this);

    // The graph prints the cursor values into their boxes, so it spans them as well as its own
    // rectangle; the panel's background shows where its own picture does not reach.
    const QRect graphRect = rectOf(ids::kSensorGraph);
    const QRect values[3] = {rectOf(ids::kSensorValueX), rectOf(ids::kSensorValueY),
                             rectOf(ids::kSensorValueZ)};
    // The union holds the graph and the three boxes: a graph at (10, 10) sized 200 by 100 and a
    // box at (220, 10) sized 40 by 20 give an area 250 wide and 100 high.
    QRect area = graphRect;
    for (const QRect& r : values)
        area |= r;
    QImage bg(area.size(), QImage::Format_RGB32);
    {
        // The inner block ends the painter before bg is handed to the graph, so no painter is
        // still active on the image.
        QPainter p(&bg);
        p.drawImage(QPoint(0, 0), skin::imageOf(res->GetImages(ids::kSensorPanel)[0]), area);
        p.drawImage(graphRect.topLeft() - area.topLeft(),
                    skin::imageOf(res->GetImages(ids::kSensorGraph)[0]));
    }
    // Created after background_, so Qt stacks it above that full-size handle.
    graph_ = new C2DPushGraph(this);
    graph_->setObjectName(QStringLiteral("graph%1").arg(kGraphId));
    graph_->setGeometry(area);
    graph_->setBGImage(bg);
    // The skin rectangles are measured in the panel, while the graph draws from its own corner, so
    // the plot and the value boxes are moved back by the corner of area.
    graph_->setPlotRect(rectOf(ids::kSensorPlot).translated(-area.topLeft()));
    for (int i = 0; i < 3; ++i) {
        // A box of 50 by 20 leaves 44 by 16 for the text: 4 pixels off the left and 2 off the
        // other sides. drawCursor shrinks a number that is wider than this.
        graph_->setValueRect(
            i,
            values[i].translated(-area.topLeft()).adjusted(kValueInset, 2, -kValueInset / 2, -2));
        graph_->setValueColor(i, axisColour(i));
    }
    // With labels on, drawLabels would move the left edge of the plot set above.
    graph_->showLabels(false);
    graph_->showGrid(false);
    // With minimum and offset 0 the graph stores samples as pushed: 1.5 g arrives as 5500000, and
    // 5 g, arriving as 9000000, is clamped to 8000000.
    graph_->setMaxPeek(kMaximum);
    graph_->setMinPeek(0);
    graph_->setPeekOffset(0);
    // 0 in the middle and the ends of the range, in g, as the samples are pushed.
    graph_->setScale(kMaximum / 2, QStringLiteral("+4 g"), QStringLiteral("\u22124 g"));
    addAxisLines(graph_);
    markColour_ = skin::toQColor(res->GetComboHighlightColour(1));

    close_ = new skin::CButtonEx(this, skin::buttonstyle::MaskShape | skin::basestyle::TrackHover,
                                 kCloseButton);
    close_->setNotifyWindow(this);
    close_->SetImages(res->GetImages(ids::kSensorClose));
    close_->setGeometry(rectOf(ids::kSensorClose));
    close_->setToolTip(
        QString::fromStdU16String(platform::loadWideString(kCloseTooltip, languageId)));
    close_->raise();

    // The panel filters its own events, so eventFilter sees its keys before the normal handlers
    // do.
    installEventFilter(this);
}

void SensorDlg::reset() {
    if (!graph_) return;
    graph_->setCursorPos(0);
    // The lines are removed before new ones are added because AddLine accepts duplicate ids; the
    // old curves would otherwise stay on screen beside the new ones. This also drops the padding
    // that painting has added.
    for (int id : {0, 1, 2})
        graph_->RemoveLine(id);
    addAxisLines(graph_);
    graph_->setCursorValues(0, 0, 0);
    graph_->SetMarks({}, markColour_);
    graph_->SetBoundaries({});
    graph_->SetMessage(QString());
    graph_->SetView(0, 1);
    // The setters above do not paint, so the reset shows up in one repaint.
    graph_->UpdateGraph();
}

// Adds one value to each of the three lines, which keeps them equally long. The components must
// already be scaled to 0..kMaximum, and nothing is repainted, so a long recording can be loaded
// without a paint per sample.
void SensorDlg::pushSample(int x, int y, int z) {
    if (!graph_) return;
    graph_->PushValue(x, 0);
    graph_->PushValue(y, 1);
    graph_->PushValue(z, 2);
}

void SensorDlg::redrawAt(int percent) {
    if (!graph_) return;
    graph_->setCursorPos(percent);
    graph_->UpdateGraph();
}

// These numbers are printed as given with two decimals; they are not read from the curves and do
// not use the pushed scale.
void SensorDlg::showCurrent(double x, double y, double z) {
    if (!graph_) return;
    graph_->setCursorValues(float(x), float(y), float(z));
    graph_->UpdateGraph();
}

void SensorDlg::setMessage(const QString& text) {
    if (!graph_) return;
    graph_->SetMessage(text);
    graph_->UpdateGraph();
}

void SensorDlg::setMarks(const std::vector<double>& fractions) {
    if (!graph_) return;
    graph_->SetMarks(fractions, markColour_);
    graph_->UpdateGraph();
}

void SensorDlg::setBoundaries(const std::vector<double>& fractions) {
    if (!graph_) return;
    graph_->SetBoundaries(fractions);
    graph_->UpdateGraph();
}

// Only stores the choice. makeMenu reads it, so a menu that is already open keeps its old tick and
// enabled state.
void SensorDlg::setTripChoice(bool offered, bool checked, std::function<void(bool)> changed) {
    tripOffered_ = offered;
    tripChecked_ = checked;
    tripChanged_ = std::move(changed);
}

QMenu* SensorDlg::makeMenu() {
    auto* menu = new QMenu(this);
    // Each call builds a new menu that deletes itself when closed; a caller must not keep the
    // pointer past that. If it is never shown, it goes with the panel, its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* trip = menu->addAction(
        QString::fromStdU16String(platform::loadWideString(kWholeTripText, languageId_)));
    trip->setCheckable(true);
    trip->setChecked(tripOffered_ && tripChecked_);
    // The entry needs a callback as well as an offered trip, since choosing it would otherwise do
    // nothing.
    trip->setEnabled(tripOffered_ && tripChanged_);
    // The callback is looked up when the entry is chosen, so one replaced while the menu is open
    // is the one that runs, and the test covers one that was cleared.
    connect(trip, &QAction::triggered, this, [this](bool on) {
        if (tripChanged_) tripChanged_(on);
    });
    return menu;
}

void SensorDlg::contextMenuEvent(QContextMenuEvent* event) {
    // popup returns at once while the menu is still open, which is why the menu lives on the heap.
    makeMenu()->popup(event->globalPos());
}

platform::LResult SensorDlg::onMessage(unsigned message, platform::WParam wParam,
                                       platform::LParam) {
    switch (message) {
    case platform::msg::Command:
        // The panel is hidden, not destroyed, so the graph keeps its samples and can go on
        // receiving them.
        if (platform::commandOf(wParam).id == kCloseButton) hide();
        return 0;
    case skin::mousemsg::LButtonDown:
        notePressInside();
        return 0;
    case skin::mousemsg::LButtonUp:
        clearPressInside();
        return 0;
    default:
        return 0;
    }
}

bool SensorDlg::eventFilter(QObject* watched, QEvent* event) {
    // Releases are passed on as well as presses, because Space acts on its release. A taken key
    // stops here; other events continue to the base class.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        if (handlePanelKey(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress,
                           master(), true))
            return true;
    return CSlideSon::eventFilter(watched, event);
}

void SensorDlg::dragEnterEvent(QDragEnterEvent* event) {
    skin::acceptPathDrag(event);
}

// Qt asks again as the drag moves over the panel, so this gives the same answer as on entering.
void SensorDlg::dragMoveEvent(QDragMoveEvent* event) {
    skin::acceptPathDrag(event);
}

void SensorDlg::dropEvent(QDropEvent* event) {
    skin::dropPaths(event);
}

} // namespace kv::views
