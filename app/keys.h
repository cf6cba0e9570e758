// The viewer's keyboard: one table of keys and what each does, read both by the handling and by
// the key list window, so the list always shows what the keys really do.
#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <span>

class QKeyEvent;
namespace kv::skin {
class ResStorage;
}

namespace kv::app {

enum class KeyAction {
    TogglePlay,
    SeekBack,          // 5 s
    SeekForward,       // 5 s
    SeekBackShort,     // 1 s
    SeekForwardShort,  // 1 s
    PreviousRecording, // the playlist row before
    NextRecording,     // the playlist row after
    StepBack,          // one picture, when paused
    StepForward,       // one picture, when paused
    VolumeUp,
    VolumeDown,
    Mute,
    FullScreen, // the channel under the pointer, else the front
    SpeedDown,
    SpeedUp,
    SpeedNormal,
    Start,
    End,
    OpenFiles,
    OpenFolder,
    Quit,
    ShowKeys,
    RunCommand, // the view's command of the binding (clip marks, event marks)
};

struct KeyBinding {
    QKeyCombination key;
    KeyAction action;
    unsigned textId; // what the key does, in the interface language
    int command = 0; // with RunCommand: the view's command id (app/commands.h)
};

// Every key of the viewer, in the order the key list shows them. A key that acts on release
// (Space) is listed like the others.
std::span<const KeyBinding> keyBindings();

// Seconds a seek key moves.
inline constexpr int kSeekSeconds = 5, kShortSeekSeconds = 1;
// Volume steps of Up and Down, on the 0..128 volume scale.
inline constexpr int kVolumeStep = 8;

// The binding of a key press, if the table has one. Shift on a character that is not listed with
// Shift does not count (so "?" matches whatever keyboard gives it).
const KeyBinding* keyBindingFor(const QKeyEvent& event);

// The key of a view command, for menus to show beside their items; empty when it has none.
QKeySequence commandKey(int command);

// Whether the key should go to the widget that has the focus instead: text being typed.
bool keyTypedIntoField(const QWidget* focus);

// The key as the list shows it ("Shift+Left", "Space").
QString keyName(QKeyCombination key);

// What the keys act on: the main view implements it.
class KeyTarget {
public:
    virtual void keyAction(const KeyBinding& binding, QPoint globalPointer) = 0;

protected:
    ~KeyTarget() = default;
};

// A window in the skin's colours that lists every key of the table with what it does (texts in
// the language languageId); one at a time, raised when shown again.
QWidget* showKeyList(QWidget* parent, const skin::ResStorage* res, unsigned languageId);

} // namespace kv::app
