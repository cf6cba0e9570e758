// The dialogs in which the user draws the zones to blur: on a still, and on a stretch's pictures.
#include "enhance/zonesdlg.h"

#include "enhance/capture.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv::enhance {

namespace {
// The picture's largest size on screen; a larger still is shown smaller.
constexpr int kShownWidth = 960, kShownHeight = 540;
// A drag shorter than this on either side, in the still's pixels, adds no zone.
constexpr int kMinZone = 4;
} // namespace

// The widget takes its fixed size from the still, so painting and mouse mapping both work from
// rect(). A still within 960 by 540 keeps its own size, because scaled() would enlarge it. A
// larger one shrinks with its proportions kept: 1920 by 1080 becomes 960 by 540, 1280 by 960
// becomes 720 by 540.
ZonePicture::ZonePicture(const QImage& still, QWidget* parent) : QWidget(parent), still_(still) {
    const QSize size = still_.size().scaled(kShownWidth, kShownHeight, Qt::KeepAspectRatio);
    setFixedSize(still_.width() <= kShownWidth && still_.height() <= kShownHeight ? still_.size()
                                                                                  : size);
    setCursor(Qt::CrossCursor);
}

// Clamping keeps a drag that leaves the widget on the still. Multiplying before the integer
// division keeps the precision: at half size, x 481 gives 481 * 1920 / 960 = 962.
QPoint ZonePicture::toStill(QPoint p) const {
    const QRect r = rect();
    const int x = std::clamp(p.x(), 0, r.width()) * still_.width() / std::max(1, r.width());
    const int y = std::clamp(p.y(), 0, r.height()) * still_.height() / std::max(1, r.height());
    return {x, y};
}

void ZonePicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = rect();
    painter.drawImage(r, still_);
    const double sx = double(r.width()) / still_.width(), sy = double(r.height()) / still_.height();
    const auto draw = [&](ZoneShape kind, const QRect& z) {
        const QRectF on(z.x() * sx, z.y() * sy, z.width() * sx, z.height() * sy);
        if (kind == ZoneShape::Ellipse) {
            painter.drawEllipse(on);
        } else {
            painter.drawRect(on);
        }
    };
    // `chosen` is an index into this widget's own `zones`, which in ZoneKeysDlg is not the index
    // in the dialog's list.
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const bool isChosen = int(i) == chosen;
        painter.setPen(QPen(isChosen ? Qt::cyan : Qt::yellow, isChosen ? 3 : 2));
        painter.setBrush(isChosen ? QColor(0, 255, 255, 60) : QColor(255, 255, 0, 60));
        const cv::Rect& b = zones[i].box;
        draw(zones[i].shape, QRect(b.x, b.y, b.width, b.height));
    }
    // The loop may have left the chosen zone's cyan set, so the colours are put back for the box
    // being dragged, which goes on top.
    painter.setPen(QPen(Qt::yellow, 2));
    painter.setBrush(QColor(255, 255, 0, 60));
    if (dragging_) draw(shape, QRect(from_, to_).normalized());
}

void ZonePicture::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    from_ = to_ = toStill(e->position().toPoint());
}

void ZonePicture::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    to_ = toStill(e->position().toPoint());
    update();
}

// The drag runs through both end pixels, so a press and release on one pixel gives a 1 by 1 box
// and counts as a click, while 10 to 13 is 4 wide and passes. The key's frame stays 0 here;
// whoever takes the key sets it.
void ZonePicture::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    to_ = toStill(e->position().toPoint());
    const QRect z = QRect(from_, to_).normalized();
    if (z.width() >= kMinZone && z.height() >= kMinZone) {
        ZoneKey key;
        key.shape = shape;
        key.box = cv::Rect(z.x(), z.y(), z.width(), z.height());
        if (drawn)
            drawn(key);
        else
            zones.push_back(key);
    } else if (clicked) {
        clicked(from_);
    }
    update();
}

void ZonePicture::setStill(const QImage& still) {
    still_ = still;
    update();
}

namespace {

// The shape of the next zone and the button taking the last one back, below the picture.
QHBoxLayout* shapeRow(QWidget* owner, ZonePicture* picture, const ZonesTexts& texts,
                      const std::function<void()>& removeLast) {
    auto* row = new QHBoxLayout;
    auto* rectangle = new QRadioButton(texts.rectangle, owner);
    auto* ellipse = new QRadioButton(texts.ellipse, owner);
    rectangle->setChecked(true);
    // Listening to one button is enough: radio buttons under the same parent exclude each other,
    // so choosing the rectangle toggles the ellipse off and arrives here with `on` false.
    QObject::connect(ellipse, &QRadioButton::toggled, owner, [picture](bool on) {
        picture->shape = on ? ZoneShape::Ellipse : ZoneShape::Rectangle;
    });
    auto* remove = new QPushButton(texts.removeLast, owner);
    QObject::connect(remove, &QPushButton::clicked, owner, removeLast);
    row->addWidget(rectangle);
    row->addWidget(ellipse);
    row->addStretch();
    row->addWidget(remove);
    return row;
}

// Blur to accept, Cancel to leave.
QDialogButtonBox* acceptRow(QDialog* owner, const ZonesTexts& texts) {
    auto* buttons = new QDialogButtonBox(owner);
    buttons->addButton(texts.blur, QDialogButtonBox::AcceptRole);
    buttons->addButton(texts.cancel, QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, owner, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, owner, &QDialog::reject);
    return buttons;
}

// A key placed in a zone: it replaces one of the same picture, and the keys stay in order.
void setKey(Zone& zone, const ZoneKey& key) {
    // Erasing first keeps at most one key per picture. With keys at 10 and 40, a new key at 40
    // replaces the old one, and one at 25 goes between them and holds until 40.
    std::erase_if(zone.keys, [&](const ZoneKey& k) { return k.frame == key.frame; });
    zone.keys.push_back(key);
    std::stable_sort(zone.keys.begin(), zone.keys.end(),
                     [](const ZoneKey& a, const ZoneKey& b) { return a.frame < b.frame; });
}

} // namespace

PrivacyZonesDlg::PrivacyZonesDlg(const QImage& still, const ZonesTexts& texts, QWidget* parent)
    : QDialog(parent), picture_(new ZonePicture(still, this)) {
    setWindowTitle(texts.title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(texts.hint, this));
    layout->addWidget(picture_);
    layout->addLayout(shapeRow(this, picture_, texts, [this] {
        if (!picture_->zones.empty()) picture_->zones.pop_back();
        picture_->update();
    }));
    layout->addWidget(acceptRow(this, texts));
}

// Works on a copy, so the picture's own keys keep their frame and the call can be repeated with
// another one.
std::vector<ZoneKey> PrivacyZonesDlg::zones(int frame) const {
    std::vector<ZoneKey> keys = picture_->zones;
    for (ZoneKey& k : keys)
        k.frame = frame;
    return keys;
}

// frames_ is declared before frame_, so it is already filled when the clamp reads it. The inner
// max keeps the upper bound from falling below the lower one, which std::clamp does not allow.
ZoneKeysDlg::ZoneKeysDlg(ZoneFrames frames, int frame, std::vector<Zone> zones,
                         const ZonesTexts& texts, const ZoneStepTexts& steps, QWidget* parent)
    : QDialog(parent), frames_(std::move(frames)),
      frame_(std::clamp(frame, frames_.first, std::max(frames_.first, frames_.last))),
      zones_(std::move(zones)), position_(steps.position) {
    setWindowTitle(texts.title);
    QImage shown = frames_.picture ? frames_.picture(frame_) : QImage();
    // The widget's size comes from its first picture, so an unreadable one is replaced by a black
    // picture of the full shown size.
    if (shown.isNull()) {
        shown = QImage(kShownWidth, kShownHeight, QImage::Format_RGB32);
        shown.fill(Qt::black);
    }
    picture_ = new ZonePicture(shown, this);
    picture_->drawn = [this](const ZoneKey& key) { placed(key); };
    picture_->clicked = [this](QPoint at) { clickedAt(at); };
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(steps.hint, this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addWidget(picture_);
    // Takes back the last zone in zones_, even if it is not visible at the shown picture. The
    // choice is dropped because its index may no longer exist.
    QHBoxLayout* shapes = shapeRow(this, picture_, texts, [this] {
        if (!zones_.empty()) zones_.pop_back();
        chosen_ = -1;
        refresh();
    });
    auto* end = new QPushButton(steps.endZone, this);
    connect(end, &QPushButton::clicked, this, [this] { endChosen(); });
    shapes->addWidget(end);
    layout->addLayout(shapes);
    auto* stepRow = new QHBoxLayout;
    // A second in whole pictures: 29.97 gives 30. At least 1, so the outer buttons still move at a
    // rate of zero.
    const int second = std::max(1, int(std::lround(frames_.framesPerSecond)));
    for (const auto& [label, by] : {std::pair{steps.back, -second}, std::pair{steps.previous, -1},
                                    std::pair{steps.next, 1}, std::pair{steps.forward, second}}) {
        auto* button = new QPushButton(label, this);
        connect(button, &QPushButton::clicked, this,
                [this, step = by] { showFrame(frame_ + step); });
        stepRow->addWidget(button);
    }
    where_ = new QLabel(this);
    stepRow->addWidget(where_, 1);
    layout->addLayout(stepRow);
    layout->addWidget(acceptRow(this, texts));
    // Comes last because refresh() uses both picture_ and where_.
    refresh();
}

void ZoneKeysDlg::showFrame(int frame) {
    frame = std::clamp(frame, frames_.first, std::max(frames_.first, frames_.last));
    if (frame == frame_) return;
    frame_ = frame;
    const QImage shown = frames_.picture ? frames_.picture(frame_) : QImage();
    // When the picture cannot be read the previous one stays on screen, while the zones and the
    // position text move on to the new index.
    if (!shown.isNull()) picture_->setStill(shown);
    refresh();
}

void ZoneKeysDlg::choose(int zone) {
    chosen_ = zone >= 0 && zone < int(zones_.size()) ? zone : -1;
    refresh();
}

// If the zone's only key lies at the shown picture, the end key replaces it: the zone then shows
// nowhere but keeps its place in zones_, so other indices do not shift.
void ZoneKeysDlg::endChosen() {
    if (chosen_ < 0) return;
    ZoneKey end;
    end.frame = frame_;
    end.removed = true;
    setKey(zones_[std::size_t(chosen_)], end);
    chosen_ = -1;
    refresh();
}

// Clearing the choice afterwards makes the next drag start a new zone unless one is clicked again.
void ZoneKeysDlg::placed(ZoneKey key) {
    key.frame = frame_;
    if (chosen_ >= 0)
        setKey(zones_[std::size_t(chosen_)], key);
    else
        zones_.push_back(Zone{{key}});
    chosen_ = -1;
    refresh();
}

void ZoneKeysDlg::clickedAt(QPoint at) {
    // The zone drawn last lies on top.
    for (std::size_t i = shown_.size(); i-- > 0;) {
        if (picture_->zones[i].box.contains(cv::Point(at.x(), at.y()))) {
            choose(int(shown_[i]));
            return;
        }
    }
    choose(-1);
}

// Rebuilds what the picture shows from zones_, so it has to follow each change of zones_, chosen_
// or frame_. If zone 1 of three has ended, shown_ is {0, 2}, and chosen_ 2 becomes the picture's
// index 1. A chosen zone not visible here stays chosen.
void ZoneKeysDlg::refresh() {
    picture_->zones.clear();
    shown_.clear();
    picture_->chosen = -1;
    for (std::size_t i = 0; i < zones_.size(); ++i) {
        const ZoneKey* key = keyAt(zones_[i], frame_);
        if (!key || key->removed) continue;
        if (int(i) == chosen_) picture_->chosen = int(shown_.size());
        picture_->zones.push_back(*key);
        shown_.push_back(i);
    }
    // Time counts from the stretch's first picture: index 345 with first 300 at 30 a second shows
    // 1.50.
    const double seconds =
        frames_.framesPerSecond > 0 ? (frame_ - frames_.first) / frames_.framesPerSecond : 0;
    where_->setText(position_.arg(frame_).arg(seconds, 0, 'f', 2));
    picture_->update();
}

bool blurDrawnZones(QWidget* parent, QImage& still, const ZonesTexts& texts) {
    if (still.isNull()) return true;
    PrivacyZonesDlg dialog(still, texts, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    PrivacyOptions options;
    // Each box becomes a zone of its own, since of several keys at one frame in one zone only the
    // last would count. The keys and the blur both use frame 0, so each key is in force.
    for (const ZoneKey& key : dialog.zones(0))
        options.zones.push_back(Zone{{key}});
    blurStillPicture(still, 0, options);
    return true;
}

} // namespace kv::enhance
