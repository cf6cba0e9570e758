// The keys every docked view panel handles alike.
#pragma once

class QKeyEvent;
class QWidget;

namespace kv::views {

// Handles a key press (down) or release on a panel: Alt+F4 closes master (which ends the
// program), Ctrl+C, Enter, Escape and Space are swallowed, and with spaceToggles the release of
// Space asks the main view to play or pause. True when the key was taken.
bool handlePanelKey(QKeyEvent* key, bool down, QWidget* master, bool spaceToggles);

} // namespace kv::views
