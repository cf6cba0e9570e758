// The keys every docked view panel handles alike.
#include "views/panelkeys.h"

#include "platform/messages.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QWidget>

namespace kv::views {

Q_LOGGING_CATEGORY(panelKeyLog, "kv.views.keys", QtWarningMsg)

bool handlePanelKey(QKeyEvent* key, bool down, QWidget* master, bool spaceToggles) {
    const int k = key->key();
    if (down) {
        if (k == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) {
            // The panel goes with the view, so the window closes after this event.
            if (master) QMetaObject::invokeMethod(master, "close", Qt::QueuedConnection);
            return true;
        }
        if (k == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) return true;
        return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape ||
               k == Qt::Key_Space;
    }
    if (k == Qt::Key_Space && !key->isAutoRepeat() && spaceToggles) {
        platform::sendTogglePlay(platform::mainViewWindow);
        qCDebug(panelKeyLog, "VK_SPACE!!!!!!!!!!!!!!!!");
        return true;
    }
    return false;
}

} // namespace kv::views
