// korvane-skin-gallery --out FILE.png [--archive ResStorage.dat]: lays out the skinned controls
// of the skin in their states and saves a screenshot. Without a readable archive it draws
// stand-in bitmaps, so the controls themselves can still be reviewed.
#include "kv_version.h"
#include "skin/controls/buttonex.h"
#include "skin/controls/skincombobox.h"
#include "skin/controls/skinlistctrl.h"
#include "skin/controls/sliderctrlex.h"
#include "skin/controls/staticex.h"
#include "skin/resstorage.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>

using namespace kv::skin;

namespace {

// The gallery's sheet: keeps a back buffer, so transparent controls show it through.
class Sheet : public CBaseWnd {
public:
    Sheet() : CBaseWnd(nullptr, basestyle::BackBuffer) {}
    struct Caption {
        QPoint at;
        QString text;
    };
    // Main fills this while it places the controls, and Draw reads it, so a caption must be added
    // before the sheet is grabbed. Each point is the left end of the text's baseline, not its top
    // corner.
    std::vector<Caption> captions;

protected:
    void Draw(QImage& surface) override {
        surface.fill(QColor(58, 62, 74));
        QPainter p(&surface);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(QColor(220, 220, 220));
        for (const Caption& c : captions)
            p.drawText(c.at, c.text);
    }
};

// Stand-in bitmaps when there is no archive: plain shapes with magenta corners.
QImage standIn(QSize size, QColor colour, bool magentaCorners = true) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setPen(colour.lighter(150));
    // A one-pixel outline drawn by drawRect covers one pixel more than the width and height it is
    // given, hence the minus one: on a 32x24 bitmap the right line falls on x = 31 and the bottom
    // line on y = 23.
    p.drawRect(0, 0, size.width() - 1, size.height() - 1);
    // The painter has to be finished before pixels are written directly, and the corners come
    // after the outline, which would otherwise cover them.
    p.end();
    // A bitmap of 4 pixels or less in either direction gets no corners even when asked for, since
    // they would take up much of it.
    if (magentaCorners && size.width() > 4 && size.height() > 4)
        for (QPoint c : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                         QPoint(size.width() - 1, size.height() - 1)})
            image.setPixel(c, qRgb(255, 0, 255));
    return image;
}

struct Source {
    ResStorage* store = nullptr; // null: stand-ins
    SkinImageSet images(SkinId id) const { return store ? store->GetImages(id) : SkinImageSet{}; }
    QSize size(SkinId id, QSize fallback) const {
        if (!store) return fallback;
        const SkinRect r = store->GetRect(id);
        // An empty or inverted rectangle counts as no size at all, so the caller's fallback
        // applies even with an archive loaded.
        return r.width() > 0 && r.height() > 0 ? QSize(r.width(), r.height()) : fallback;
    }
};

// Plays one mouse event into a control. sendEvent is synchronous and does not take ownership, so
// the event can live on the stack and the control has already reacted on return. `at` is in the
// control's own coordinates; `held` lists the buttons down during the event. A move names no
// causing button, as Qt expects.
void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// One button in a state: 1 normal, 2 hover, 3 pressed, 4 disabled, 5 checked toggle.
CButtonEx* button(Sheet* sheet, const Source& src, SkinId id, int state, QPoint at,
                  QImage standInImage) {
    const unsigned style = state == 5 ? buttonstyle::Toggle : 0;
    auto* b = new CButtonEx(sheet, style | buttonstyle::MaskShape);
    b->move(at);
    if (src.store) {
        b->SetImages(src.images(id));
    } else {
        // Distinct stand-in states so the sheet still shows which is which.
        QImage hover = standInImage, press = standInImage, disable = standInImage;
        // The three copies share pixels with standInImage until one is written to, so each change
        // stays in its own copy.
        CPainter::AdjustLuminance(hover, +40);
        CPainter::AdjustLuminance(press, -40);
        CPainter::Tint(disable, 0);
        b->SetImages(standInImage, hover, press, disable, standInImage);
    }
    // Taken only after the pictures are set, because no size is given to the button here; main
    // also reads the resulting height for its row spacing.
    const QPoint mid(b->width() / 2, b->height() / 2);
    // Hover and pressed are reached through the button's own mouse handling. No release or leave
    // event follows here, so the state is still there when the sheet is grabbed. State 1 needs
    // nothing.
    switch (state) {
    case 2:
        send(b, QEvent::MouseMove, mid, Qt::NoButton);
        break;
    case 3:
        send(b, QEvent::MouseButtonPress, mid, Qt::LeftButton);
        break;
    case 4:
        b->setEnabled(false);
        break;
    case 5:
        b->SetChecked(true);
        break;
    default:
        break;
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (kvAnswerVersion(argc, argv, "korvane-skin-gallery")) return 0;
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    // Offscreen lets the tool run without a display; a value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Saves a picture of every skinned control in its states."));
    parser.addHelpOption();
    QCommandLineOption out(QStringLiteral("out"), QStringLiteral("PNG file to write."),
                           QStringLiteral("FILE"));
    QCommandLineOption archive(QStringLiteral("archive"),
                               QStringLiteral("Resource archive (default: beside the program)."),
                               QStringLiteral("FILE"));
    parser.addOption(out);
    parser.addOption(archive);
    // A wrong option is a usage error (exit 2), as in every other program of the project.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "korvane-skin-gallery: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // parse() only records the options, unlike process(), so help must be acted on here. showHelp
    // ends the program, and standing before the --out check it lets --help work alone.
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (!parser.isSet(out)) {
        std::fprintf(stderr, "korvane-skin-gallery: --out FILE.png is required\n");
        return 2;
    }

    // Lives until main returns, so the pointer placed in src stays valid for all the helpers. A
    // failed load is reported but is not fatal: the run can still end with exit code 0.
    ResStorage store(parser.isSet(archive) ? parser.value(archive) : QString());
    Source src;
    if (store.Load())
        src.store = &store;
    else
        std::fprintf(stderr, "korvane-skin-gallery: %s; drawing stand-in bitmaps\n",
                     qPrintable(store.ErrorText()));

    // Declared after app, so it is destroyed before it, as widgets must be.
    Sheet sheet;
    sheet.resize(1240, 720);
    // Top of the next free row in the left column. Each section moves it down by what it used; the
    // right column keeps its own counter, ry.
    int y = 24;
    auto caption = [&](int x, int atY, const QString& text) {
        sheet.captions.push_back({QPoint(x, atY), text});
    };

    // Buttons, one row per component, one column per state.
    const struct {
        SkinId id;
        const char* name;
    } buttons[] = {{ids::kCloseButton, "close"}, {ids::kMinimiseButton, "minimise"},
                   {ids::kPlayButton, "play"},   {ids::kPauseButton, "pause"},
                   {ids::kStopButton, "stop"},   {ids::kStepButton, "step"},
                   {ids::kMapButton, "map"},     {ids::kPlaylistButton, "playlist"},
                   {ids::kPlaylistOpen, "open"}};
    // In the order of button()'s state numbers, which start at 1: entry 0 is state 1.
    const char* states[] = {"normal", "hover", "pressed", "disabled", "checked toggle"};
    caption(10, y, QStringLiteral("CButtonEx"));
    for (int s = 0; s < 5; ++s)
        caption(110 + s * 110, y, QString::fromLatin1(states[s]));
    y += 10;
    for (const auto& b : buttons) {
        const QSize size = src.size(b.id, QSize(32, 24));
        // Sets the baseline slightly below the row's middle so the text looks centred: for a
        // 24-pixel row it is y + 16.
        caption(10, y + size.height() / 2 + 4, QString::fromLatin1(b.name));
        int rowHeight = size.height();
        // Up to 100 pixels wide, buttons keep the 110 step of the headings. A 130-pixel button
        // gives a step of 140, which puts state 3 at x = 110 + 2 * 140 = 390.
        const int step = std::max(110, size.width() + 10); // wide buttons get their own spacing
        for (int s = 1; s <= 5; ++s) {
            CButtonEx* w = button(&sheet, src, b.id, s, QPoint(110 + (s - 1) * step, y),
                                  standIn(size, QColor(70, 110, 180)));
            rowHeight = std::max(rowHeight, w->height());
        }
        // A 24-pixel row moves y by 30; rows of 60 pixels or more all move it by 66.
        y += std::min(rowHeight, 60) + 6;
    }

    // Labels: a three-slice title strip with caption, the bottom bar, a playlist edge.
    y += 10;
    caption(10, y, QStringLiteral("CStaticEx"));
    y += 8;
    const struct {
        SkinId id;
        unsigned style;
        // Null means the label shows its pictures only.
        const char* text;
    } labels[] = {{ids::kTitleStrip, staticstyle::ThreeSlice | basestyle::AskBackground, nullptr},
                  {ids::kBottomBar, staticstyle::ThreeSlice, nullptr},
                  {ids::kPlaylistTop,
                   staticstyle::TileVertical | basestyle::BackBuffer | staticstyle::Caption,
                   "A caption far too long for its label is cut with an ellipsis at its end, where "
                   "it would run out"}};
    for (const auto& l : labels) {
        const QSize size = src.size(l.id, QSize(420, 26));
        auto* label = new CStaticEx(&sheet, l.style);
        // Strips as wide as the skin's window are cut to 420 pixels, which keeps them well clear
        // of the right column at x = 780.
        label->setGeometry(10, y, std::min(size.width(), 420), std::min(size.height(), 60));
        if (src.store)
            label->SetImages(src.images(l.id));
        else
            label->SetImages(standIn(QSize(12, size.height()), QColor(90, 60, 120)),
                             standIn(QSize(8, size.height()), QColor(60, 60, 90), false),
                             standIn(QSize(12, size.height()), QColor(90, 60, 120)));
        if (l.text) {
            label->SetText(QString::fromLatin1(l.text));
            label->SetTextStyle(100, 0xFFEC8D, textformat::VCenter | textformat::SingleLine);
        }
        y += label->height() + 6;
    }

    // Sliders stand on the label they belong to, as in the viewer: the label's picture carries
    // the empty groove, the slider draws the lit part before the thumb and the thumb itself.
    y += 10;
    caption(10, y, QStringLiteral("CSliderCtrlEx on its bar: normal, hover, pressed, disabled"));
    y += 8;
    struct SliderSpec {
        SkinId id;
        int range, pos;
    };
    // A label showing the component's picture, with the sliders placed at their skin positions.
    auto sliderBar = [&](SkinId barId, unsigned barStyle, QSize barSize,
                         std::initializer_list<SliderSpec> specs, int state) {
        // The sliders become children of this bar, so a caller can move the returned bar and they
        // go with it. The bar always gets a back buffer because the sliders on it are created with
        // AskBackground.
        auto* bar = new CStaticEx(&sheet, barStyle | basestyle::BackBuffer);
        // The left and top of this rectangle are passed on when a slider's rectangle is fetched,
        // and that result is used as a position inside the bar.
        const SkinRect barRect = src.store ? src.store->GetRect(barId)
                                           : SkinRect{0, 0, barSize.width(), barSize.height()};
        bar->setGeometry(10, y, barSize.width(), barSize.height());
        if (src.store)
            bar->SetImages(src.images(barId));
        else
            bar->SetImages(standIn(barSize, QColor(40, 36, 46), false), QImage(), QImage());
        int row = 0;
        for (const SliderSpec& s : specs) {
            auto* slider = new CSliderCtrlEx(bar, basestyle::BackBuffer | basestyle::AskBackground);
            const int standInTop = 4 + 24 * row++;
            const SkinRect r =
                src.store ? src.store->GetRect(s.id, barRect.left, barRect.top)
                          : SkinRect{14, standInTop, barSize.width() - 14, standInTop + 18};
            // Leaves at least the same margin on the right as on the left. With a 420-pixel bar
            // and a left edge of 14 the slider gets at most 392 pixels, even if the skin's own is
            // longer.
            slider->setGeometry(r.left, r.top, std::min(r.width(), barSize.width() - 2 * r.left),
                                r.height());
            if (src.store)
                slider->SetImages(src.images(s.id));
            else
                slider->SetImages(standIn(QSize(13, 18), QColor(230, 230, 230)),
                                  standIn(QSize(13, 18), QColor(255, 255, 180)),
                                  standIn(QSize(13, 18), QColor(180, 180, 255)),
                                  standIn(QSize(13, 18), QColor(120, 120, 120)),
                                  standIn(QSize(4, 18), QColor(200, 80, 40), false));
            slider->SetRange(s.range);
            slider->SetPos(s.pos);
            // Read after the geometry, pictures, range and position are in place, so that the
            // event lands on the thumb where it finally stands.
            const QPoint thumb = slider->thumbRect().center();
            if (state == 2) send(slider, QEvent::MouseMove, thumb, Qt::NoButton);
            if (state == 3) send(slider, QEvent::MouseButtonPress, thumb, Qt::LeftButton);
            if (state == 4) slider->setEnabled(false);
        }
        return bar;
    };
    // The position slider on a strip of the bottom bar.
    const int positionTop = src.store ? src.store->GetRect(ids::kPositionSlider).top -
                                            src.store->GetRect(ids::kBottomBar).top
                                      : 0;
    sliderBar(ids::kBottomBar, staticstyle::ThreeSlice, QSize(420, positionTop + 24),
              {{ids::kPositionSlider, 1000, 400}}, 1);
    y += positionTop + 30;
    // The volume and speed sliders on their panel, once per state.
    const QSize panelSize = src.size(ids::kSliderPanel, QSize(150, 52));
    // The positions differ per state but stay in range: volume goes 60, 80, 100, 120 of 128 and
    // speed 2 to 5 of 6. A fifth state would push volume to 140. Each bar is created at x = 10 and
    // then moved along the row; with the fallback width of 150 they stand at 10, 170, 330 and 490.
    for (int state = 1; state <= 4; ++state)
        sliderBar(ids::kSliderPanel, 0, panelSize,
                  {{ids::kVolumeSlider, 128, 40 + 20 * state}, {ids::kSpeedSlider, 6, state + 1}},
                  state)
            ->move(10 + (state - 1) * (panelSize.width() + 10), y);
    y += panelSize.height() + 8;

    // The playlist list on the right, with a selected and a marked row, and a combo box.
    const int right = 780;
    int ry = 24;
    caption(right, ry, QStringLiteral("CSkinListCtrl (row 2 selected, row 4 marked)"));
    ry += 10;
    auto* list = new CSkinListCtrl(&sheet, 1066);
    const QSize listSize = src.size(ids::kPlaylistList, QSize(440, 260));
    // The 440 cap ends the list at x = 1220, inside the 1240-pixel sheet.
    list->setGeometry(right, ry, std::min(listSize.width(), 440), std::min(listSize.height(), 300));
    list->setColumnCount(5);
    list->setHeaderLabels({QString(), QStringLiteral("Mode"), QStringLiteral("Start time"),
                           QStringLiteral("Front"), QStringLiteral("Rear")});
    // The first column has no text and is given no width. The others add up to 420, within the
    // list's cap of 440.
    const int widths[] = {0, 100, 140, 90, 90};
    for (int c = 0; c < 5; ++c)
        list->header()->resizeSection(c, widths[c]);
    // A copy: the new text colour takes effect only through setPalette.
    QPalette pal = list->palette();
    pal.setColor(QPalette::Text, QColor(0xDE, 0xDE, 0xDE));
    list->setPalette(pal);
    // The remainders mix the cell contents: row 0 reads Event and X, row 5 Normal and O. The row
    // number is also the minute, so it must stay below 60.
    for (int i = 0; i < 30; ++i) {
        auto* item = new QTreeWidgetItem(
            {QString(), i % 3 ? QStringLiteral("Normal") : QStringLiteral("Event"),
             QStringLiteral("2026-12-18 10:%1:00").arg(i, 2, 10, QLatin1Char('0')),
             QStringLiteral("O"), i % 4 ? QStringLiteral("O") : QStringLiteral("X")});
        for (int c = 1; c < 5; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
        // The list takes ownership of the item.
        list->addTopLevelItem(item);
    }
    // Rows count from 0, as in topLevelItem(2) below, so rows 2 and 4 of the caption are the third
    // and fifth lines.
    list->Init([] { return 4; });
    if (src.store) {
        list->SetImages(src.images(ids::kPlaylistList));
    } else {
        // The list tells the pieces apart by slot number alone. Slots 5 and 12 have the same shape
        // turned by a quarter, 30x14 and 14x30, and so do 6 and 11.
        std::array<QImage, 13> images;
        const QColor bar(100, 110, 140);
        images[0] = standIn({6, 22}, QColor(80, 80, 110), false);
        images[1] = standIn({4, 22}, QColor(60, 60, 90), false);
        images[2] = standIn({6, 22}, QColor(80, 80, 110), false);
        images[3] = images[4] = standIn({14, 14}, bar);
        images[5] = standIn({30, 14}, QColor(190, 190, 200));
        images[6] = standIn({4, 14}, QColor(50, 55, 70), false);
        images[7] = images[8] = standIn({14, 4}, bar, false);
        images[9] = images[10] = standIn({14, 14}, bar);
        images[11] = standIn({14, 4}, QColor(50, 55, 70), false);
        images[12] = standIn({14, 30}, QColor(190, 190, 200));
        list->SetImages(images);
    }
    list->topLevelItem(2)->setSelected(true);
    ry = list->verticalBar()->geometry().bottom() + 30;

    caption(right, ry, QStringLiteral("CSkinComboBox (closed; items: selected, normal)"));
    ry += 10;
    auto* combo = new CSkinComboBox(&sheet, 1002);
    const QSize comboSize = src.size(ids::kOptTimeZoneCombo, QSize(200, 28));
    combo->setGeometry(right, ry, std::min(comboSize.width(), 300),
                       std::min(comboSize.height(), 40));
    if (src.store) {
        combo->SetImages(src.images(ids::kOptTimeZoneCombo));
        // The archive's numbering runs opposite to the setter's arguments: colour 1 goes first and
        // colour 0 second, here and for the normal colours.
        combo->setHighlightColours(store.GetComboHighlightColour(1),
                                   store.GetComboHighlightColour(0));
        combo->setNormalColours(store.GetComboNormalColour(1), store.GetComboNormalColour(0));
    } else {
        combo->SetImages(
            {standIn({8, 28}, QColor(80, 80, 110)), standIn({4, 28}, QColor(60, 60, 90), false),
             standIn({24, 28}, QColor(80, 80, 110)), QImage(), QImage(), QImage(), QImage()});
        combo->setHighlightColours(0xA57B73, 0xFFFFFF);
        combo->setNormalColours(0x2C2630, 0xDEDEDE);
    }
    combo->addItems({QStringLiteral("(GMT+09:00) Seoul"), QStringLiteral("(GMT+00:00) London")});
    ry += combo->height() + 8;
    // The drop-down items as the list draws them, beside the closed box.
    auto* items = new CStaticEx(&sheet);
    // As wide as the combo box and 40 high, for two items of 20 pixels each.
    items->setGeometry(right, ry, combo->width(), 40);
    {
        // An open drop-down would be a window of its own and missing from the sheet's grab. The
        // combo's own delegate therefore paints both items into a picture, which a plain label
        // then shows.
        QImage picture(items->size(), QImage::Format_ARGB32);
        // A new QImage has undefined contents, so it is filled before the delegate paints.
        picture.fill(Qt::black);
        QPainter p(&picture);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, picture.width(), 20);
        option.state = QStyle::State_Enabled | QStyle::State_Selected;
        combo->itemDelegate()->paint(&p, option, combo->model()->index(0, 0));
        option.rect = QRect(0, 20, picture.width(), 20);
        option.state = QStyle::State_Enabled;
        combo->itemDelegate()->paint(&p, option, combo->model()->index(1, 0));
        // Painting must end before the picture is shared with the label.
        p.end();
        items->SetImages(picture, QImage(), QImage());
    }

    // The first size was provisional. The sheet now fits the longer column: ry is the top of the
    // 40-pixel items label, so ry + 50 is 10 below its end. With y = 500 and ry = 600 the height
    // is 660.
    sheet.resize(1240, std::max(y, ry + 50) + 10);
    sheet.show();
    QCoreApplication::processEvents();
    const QImage shot = sheet.grab().toImage();
    // With no format given, Qt chooses it from the file name's suffix, so an unknown suffix fails
    // just like an unwritable path. Either ends with exit code 1, apart from the 2 used for wrong
    // options.
    if (!shot.save(parser.value(out))) {
        std::fprintf(stderr, "korvane-skin-gallery: cannot write %s\n",
                     qPrintable(parser.value(out)));
        return 1;
    }
    std::printf("%s: %dx%d, %s\n", qPrintable(parser.value(out)), shot.width(), shot.height(),
                src.store ? "skin from the resource archive" : "stand-in bitmaps");
    return 0;
}
