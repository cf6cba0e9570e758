// Pop-up menus in the skin's colours.
#include "app/skinmenu.h"

#include "skin/controls/painter.h"
#include "skin/resstorage.h"

#include <QMenu>

namespace kv::app {

// Builds a style sheet for a pop-up menu from the skin's combo box colours, using index 1 as
// background and index 0 as text.
void styleMenu(QMenu& menu, const skin::ResStorage* res) {
    if (!res) return;
    const auto name = [](skin::SkinColour c) { return skin::toQColor(c).name(); };
    const QString normalBack = name(res->GetComboNormalColour(1));
    const QString normalText = name(res->GetComboNormalColour(0));
    const QString lightBack = name(res->GetComboHighlightColour(1));
    const QString lightText = name(res->GetComboHighlightColour(0));
    // %3 serves both the border and the selected item's background. Disabled text is the normal
    // text colour with its brightness divided by 1.6, so a value of 240 becomes 150.
    menu.setStyleSheet(
        QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; }"
                       "QMenu::item { background-color: transparent; padding: 4px 20px; }"
                       "QMenu::item:selected { background-color: %3; color: %4; }"
                       "QMenu::item:disabled { color: %5; }")
            .arg(normalBack, normalText, lightBack, lightText,
                 skin::toQColor(res->GetComboNormalColour(0)).darker(160).name()));
}

} // namespace kv::app
