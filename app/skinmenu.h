// Pop-up menus in the skin's colours: the combo box colours of the skin description, so a menu
// over the dark skinned windows is not the desktop's plain one.
#pragma once

class QMenu;

namespace kv::skin {
class ResStorage;
}

namespace kv::app {

// Gives the menu the skin's normal and highlight colours; without a store it keeps its own.
void styleMenu(QMenu& menu, const skin::ResStorage* res);

} // namespace kv::app
