// The dialog in which the user draws the zones to blur on a still.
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

namespace kv::enhance {

namespace {
// The picture's largest size on screen; a larger still is shown smaller.
constexpr int kShownWidth = 960, kShownHeight = 540;
// A drag shorter than this on either side, in the still's pixels, adds no zone.
constexpr int kMinZone = 4;
} // namespace

ZonePicture::ZonePicture(const QImage& still, QWidget* parent) : QWidget(parent), still_(still) {
    const QSize size = still_.size().scaled(kShownWidth, kShownHeight, Qt::KeepAspectRatio);
    setFixedSize(still_.width() <= kShownWidth && still_.height() <= kShownHeight ? still_.size()
                                                                                  : size);
    setCursor(Qt::CrossCursor);
}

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
    painter.setPen(QPen(Qt::yellow, 2));
    painter.setBrush(QColor(255, 255, 0, 60));
    for (const ZoneKey& z : zones)
        draw(z.shape, QRect(z.box.x, z.box.y, z.box.width, z.box.height));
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

void ZonePicture::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    to_ = toStill(e->position().toPoint());
    const QRect z = QRect(from_, to_).normalized();
    if (z.width() >= kMinZone && z.height() >= kMinZone) {
        ZoneKey key;
        key.shape = shape;
        key.box = cv::Rect(z.x(), z.y(), z.width(), z.height());
        zones.push_back(key);
    }
    update();
}

PrivacyZonesDlg::PrivacyZonesDlg(const QImage& still, const ZonesTexts& texts, QWidget* parent)
    : QDialog(parent), picture_(new ZonePicture(still, this)) {
    setWindowTitle(texts.title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(texts.hint, this));
    layout->addWidget(picture_);
    auto* row = new QHBoxLayout;
    auto* rectangle = new QRadioButton(texts.rectangle, this);
    auto* ellipse = new QRadioButton(texts.ellipse, this);
    rectangle->setChecked(true);
    connect(ellipse, &QRadioButton::toggled,
            [this](bool on) { picture_->shape = on ? ZoneShape::Ellipse : ZoneShape::Rectangle; });
    auto* removeLast = new QPushButton(texts.removeLast, this);
    connect(removeLast, &QPushButton::clicked, [this] {
        if (!picture_->zones.empty()) picture_->zones.pop_back();
        picture_->update();
    });
    row->addWidget(rectangle);
    row->addWidget(ellipse);
    row->addStretch();
    row->addWidget(removeLast);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(texts.blur, QDialogButtonBox::AcceptRole);
    buttons->addButton(texts.cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::vector<ZoneKey> PrivacyZonesDlg::zones(int frame) const {
    std::vector<ZoneKey> keys = picture_->zones;
    for (ZoneKey& k : keys)
        k.frame = frame;
    return keys;
}

bool blurDrawnZones(QWidget* parent, QImage& still, const ZonesTexts& texts) {
    if (still.isNull()) return true;
    PrivacyZonesDlg dialog(still, texts, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    PrivacyOptions options;
    for (const ZoneKey& key : dialog.zones(0))
        options.zones.push_back(Zone{{key}});
    blurStillPicture(still, 0, options);
    return true;
}

} // namespace kv::enhance
