// CChildView: the main window's place, maximised state and open panels kept between runs.
#include "app/childview.h"
#include "app/childview_state.h"
#include "app/playlistdlg.h"
#include "app/windowplace.h"
#include "platform/registry.h"
#include "skin/controls/staticex.h"
#include "views/mapbgdlg.h"
#include "views/sensordlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace kv::app {

void CChildView::restoreWindowPlace() {
    // The place on the screen the window was last on; else the primary screen's; else the last
    // place, brought onto the primary screen (its screen is gone).
    const QString last = lastWindowScreen();
    QScreen* screen = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (!last.isEmpty() && s->name() == last) screen = s;
    std::optional<WindowPlace> place = screen ? storedWindowPlace(last) : std::nullopt;
    if (!place && (screen = QGuiApplication::primaryScreen()))
        place = storedWindowPlace(screen->name());
    if (!place && !last.isEmpty()) place = storedWindowPlace(last);
    if (!place || !screen) return;

    const QRect area = screen->availableGeometry();
    QRect g = fitInside(place->geometry.translated(area.topLeft()), area,
                        QSize(d_->minWidth, d_->minHeight));
    // Both video windows of even width and the picture of even height, as a resize leaves them,
    // made smaller so the window stays inside the area.
    const int sides = d_->skinRects[d_->leftEdge].width() + d_->skinRects[d_->rightEdge].width() +
                      d_->skinRects[d_->separator].width();
    int w = g.width() - (((g.width() - sides) % 4) + 4) % 4;
    if (w < d_->minWidth) w += 4;
    int h = g.height();
    if ((h - d_->skinRects[d_->bottomBar].height() - d_->frontSkinRect.top()) % 2) h -= 1;
    if (h < d_->minHeight) h += 2;
    g.setSize(QSize(w, h));
    d_->frame->setGeometry(g);
    resize(g.size());
    relayout();
    // Maximised once shown, so the window system keeps the normal place beneath it.
    if (place->maximised)
        QTimer::singleShot(0, d_->frame, [frame = d_->frame] {
            if (frame->isVisible())
                frame->showMaximized();
            else
                frame->setWindowState(frame->windowState() | Qt::WindowMaximized);
        });
    d_->panelsToOpen = *place;
}

void CChildView::reopenPanels() {
    const std::optional<WindowPlace> place = std::exchange(d_->panelsToOpen, std::nullopt);
    if (!place) return;
    // Each panel as it was: one that was open slides in, one that was closed goes.
    const std::pair<QWidget*, bool> panels[] = {{d_->sensorDlg.get(), place->sensorOpen},
                                                {d_->mapDlg.get(), place->mapOpen},
                                                {d_->playlistDlg.get(), place->playlistOpen}};
    const int buttons[] = {ctl::Sensor, ctl::Map, ctl::Playlist};
    for (int i = 0; i < 3; ++i) {
        const auto [panel, open] = panels[i];
        if (!panel) continue;
        if (open && !panel->isVisible()) onCommand(buttons[i]);
        if (!open) panel->hide();
    }
}

void CChildView::noteFrameGeometry() {
    if (!d_->frame->isMaximized() && !d_->frame->isFullScreen() && d_->enlargedView == -1)
        d_->normalFrameGeometry = d_->frame->geometry();
}

void CChildView::storeWindowPlace() {
    restoreEnlarged();
    QScreen* screen = d_->frame->screen();
    if (!screen) return;
    const bool maximised = d_->frame->isMaximized();
    const QRect normal = maximised && d_->normalFrameGeometry.isValid() ? d_->normalFrameGeometry
                                                                        : d_->frame->geometry();
    const QRect area = screen->availableGeometry();
    const auto open = [](const QWidget* w) { return w && w->isVisible(); };
    // The panels still to open (the password was never entered) are as they were stored.
    const WindowPlace place = d_->panelsToOpen
                                  ? WindowPlace{.geometry = normal.translated(-area.topLeft()),
                                                .maximised = maximised,
                                                .playlistOpen = d_->panelsToOpen->playlistOpen,
                                                .mapOpen = d_->panelsToOpen->mapOpen,
                                                .sensorOpen = d_->panelsToOpen->sensorOpen}
                                  : WindowPlace{.geometry = normal.translated(-area.topLeft()),
                                                .maximised = maximised,
                                                .playlistOpen = open(d_->playlistDlg.get()),
                                                .mapOpen = open(d_->mapDlg.get()),
                                                .sensorOpen = open(d_->sensorDlg.get())};
    if (!app::storeWindowPlace(screen->name(), place))
        qWarning("The window's place could not be stored in %s", platform::registryFile().c_str());
}

} // namespace kv::app
