// The key table, the lookup of a pressed key and the key list window.
#include "app/keys.h"

#include "app/commands.h"

#include "platform/language.h"
#include "skin/controls/painter.h"
#include "skin/resstorage.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <array>

namespace kv::app {
namespace {

using K = Qt::Key;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;

// The keys players on this desktop share: arrows seek and set the volume, ',' and '.' step,
// '[' and ']' change the speed, F the full screen.
const std::array kBindings{
    KeyBinding{QKeyCombination(K::Key_Space), KeyAction::TogglePlay, 400},
    KeyBinding{QKeyCombination(K::Key_MediaTogglePlayPause), KeyAction::TogglePlay, 400},
    KeyBinding{QKeyCombination(K::Key_MediaPlay), KeyAction::TogglePlay, 400},
    KeyBinding{QKeyCombination(K::Key_Left), KeyAction::SeekBack, 401},
    KeyBinding{QKeyCombination(K::Key_Right), KeyAction::SeekForward, 402},
    KeyBinding{QKeyCombination(Shift, K::Key_Left), KeyAction::SeekBackShort, 403},
    KeyBinding{QKeyCombination(Shift, K::Key_Right), KeyAction::SeekForwardShort, 404},
    KeyBinding{QKeyCombination(Ctrl, K::Key_Left), KeyAction::PreviousRecording, 405},
    KeyBinding{QKeyCombination(Ctrl, K::Key_Right), KeyAction::NextRecording, 406},
    KeyBinding{QKeyCombination(K::Key_MediaPrevious), KeyAction::PreviousRecording, 405},
    KeyBinding{QKeyCombination(K::Key_MediaNext), KeyAction::NextRecording, 406},
    KeyBinding{QKeyCombination(K::Key_Comma), KeyAction::StepBack, 407},
    KeyBinding{QKeyCombination(K::Key_Period), KeyAction::StepForward, 408},
    KeyBinding{QKeyCombination(K::Key_Up), KeyAction::VolumeUp, 409},
    KeyBinding{QKeyCombination(K::Key_Down), KeyAction::VolumeDown, 410},
    KeyBinding{QKeyCombination(K::Key_M), KeyAction::Mute, 411},
    KeyBinding{QKeyCombination(K::Key_F), KeyAction::FullScreen, 412},
    KeyBinding{QKeyCombination(K::Key_BracketLeft), KeyAction::SpeedDown, 413},
    KeyBinding{QKeyCombination(K::Key_BracketRight), KeyAction::SpeedUp, 414},
    KeyBinding{QKeyCombination(K::Key_Backspace), KeyAction::SpeedNormal, 415},
    KeyBinding{QKeyCombination(K::Key_Home), KeyAction::Start, 416},
    KeyBinding{QKeyCombination(K::Key_End), KeyAction::End, 417},
    KeyBinding{QKeyCombination(Ctrl, K::Key_O), KeyAction::OpenFiles, 418},
    KeyBinding{QKeyCombination(Ctrl | Shift, K::Key_O), KeyAction::OpenFolder, 419},
    KeyBinding{QKeyCombination(Ctrl, K::Key_Q), KeyAction::Quit, 420},
    // The clip marks and the event marks: the view's commands, as their menus name them.
    KeyBinding{QKeyCombination(K::Key_I), KeyAction::RunCommand, 280, cmd::ClipStart},
    KeyBinding{QKeyCombination(K::Key_O), KeyAction::RunCommand, 281, cmd::ClipEnd},
    KeyBinding{QKeyCombination(Ctrl, K::Key_E), KeyAction::RunCommand, 283, cmd::ClipExport},
    KeyBinding{QKeyCombination(K::Key_N), KeyAction::RunCommand, 341, cmd::NextMark},
    KeyBinding{QKeyCombination(Shift, K::Key_N), KeyAction::RunCommand, 342, cmd::PreviousMark},
    KeyBinding{QKeyCombination(K::Key_F1), KeyAction::ShowKeys, 421},
    KeyBinding{QKeyCombination(K::Key_Question), KeyAction::ShowKeys, 421},
};

bool sameDeed(const KeyBinding& a, const KeyBinding& b) {
    return a.action == b.action && a.command == b.command;
}

// The modifiers that tell keys apart; the keypad flag and the like do not.
Qt::KeyboardModifiers significant(Qt::KeyboardModifiers m) {
    // Without this mask an arrow pressed on the keypad would carry the keypad flag and fail the
    // exact comparison with the table's plain Key_Left.
    return m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// Clears itself when the dialog is destroyed, so a closed list is built afresh next time and no
// dangling pointer is raised.
QPointer<QDialog> openList;

} // namespace

// The span views a constant table that lasts as long as the program, so callers may keep it or
// pointers into it.
std::span<const KeyBinding> keyBindings() {
    return kBindings;
}

// Looks for an exact match first and forgives Shift only in a second pass. The order matters:
// Shift+Left must find SeekBackShort by its own entry. The result points into the table, or is
// null when no entry fits.
const KeyBinding* keyBindingFor(const QKeyEvent& event) {
    const auto key = Qt::Key(event.key());
    const Qt::KeyboardModifiers mods = significant(event.modifiers());
    // Where "?" is typed with Shift, this pass misses, because the table lists Key_Question
    // without modifiers, and the next pass finds ShowKeys. Letters are left out there, so Shift+M
    // does not mute, and so are keys outside the printable range, so Shift+Up does not change the
    // volume.
    for (const KeyBinding& b : kBindings)
        if (b.key.key() == key && b.key.keyboardModifiers() == mods) return &b;
    // A character typed with Shift on this keyboard ("?" on most) is its own key.
    for (const KeyBinding& b : kBindings)
        if (b.key.key() == key && b.key.keyboardModifiers() == Qt::NoModifier &&
            mods == Qt::ShiftModifier && key >= Qt::Key_Exclam && key <= Qt::Key_AsciiTilde &&
            !(key >= Qt::Key_A && key <= Qt::Key_Z))
            return &b;
    return nullptr;
}

QKeySequence commandKey(int command) {
    // The action is tested as well because every binding that is not a RunCommand holds command 0.
    // The first match in table order wins: ClipExport gives Ctrl+E, while TripView has no entry
    // and gives an empty sequence.
    for (const KeyBinding& b : kBindings)
        if (b.action == KeyAction::RunCommand && b.command == command) return QKeySequence(b.key);
    return {};
}

bool keyTypedIntoField(const QWidget* focus) {
    // With no focus widget nothing can be receiving text, so the table's keys stay active.
    if (!focus) return false;
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
        qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus))
        return true;
    // A combo box counts only when its text can be edited; one that merely offers a list leaves
    // the keys to the table.
    const auto* combo = qobject_cast<const QComboBox*>(focus);
    return combo && combo->isEditable();
}

QString keyName(QKeyCombination key) {
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

QWidget* showKeyList(QWidget* parent, const skin::ResStorage* res, unsigned languageId) {
    // While a list is open the arguments are ignored: it keeps the parent, colours and language it
    // was built with.
    if (openList) {
        openList->raise();
        openList->activateWindow();
        return openList;
    }
    const auto text = [languageId](unsigned id) {
        return QString::fromStdU16String(platform::loadWideString(id, languageId));
    };
    auto* dialog = new QDialog(parent, Qt::Dialog);
    // Closing destroys the dialog, which in turn empties openList. Callers must not delete the
    // returned window or hold a plain pointer to it after it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("keyList"));
    dialog->setWindowTitle(text(422));
    // Without skin resources the dialog keeps the default look. The colours are copied into the
    // style sheet as text, so res is not needed after this call.
    if (res) {
        const auto name = [](skin::SkinColour c) { return skin::toQColor(c).name(); };
        dialog->setStyleSheet(
            QStringLiteral("QDialog { background-color: %1; }"
                           "QLabel { color: %2; padding: 2px 8px; }"
                           "QLabel#keyName { color: %3; font-weight: bold; }")
                .arg(name(res->GetComboNormalColour(1)), name(res->GetComboNormalColour(0)),
                     skin::toQColor(res->GetComboNormalColour(0)).lighter(140).name()));
    }
    auto* grid = new QGridLayout(dialog);
    // Counted apart from i, since skipped bindings must not leave empty grid rows.
    int row = 0;
    // Keys with the same action share one line: "Space, Play/Pause".
    for (std::size_t i = 0; i < kBindings.size(); ++i) {
        // Set when an earlier entry already made the line for this action. Space at index 0
        // collects both media play keys, so indexes 1 and 2 are skipped.
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j)
            seen = seen || sameDeed(kBindings[j], kBindings[i]);
        if (seen) continue;
        QStringList keys;
        // Searches the whole table, not just the neighbours: Ctrl+Left picks up Key_MediaPrevious
        // from further down.
        for (const KeyBinding& b : kBindings)
            if (sameDeed(b, kBindings[i])) keys << keyName(b.key);
        auto* name = new QLabel(keys.join(QStringLiteral(", ")), dialog);
        name->setObjectName(QStringLiteral("keyName"));
        grid->addWidget(name, row, 0);
        // The text comes from the group's first binding, so keys that share an action and command
        // need the same textId.
        grid->addWidget(new QLabel(text(kBindings[i].textId), dialog), row, 1);
        ++row;
    }
    openList = dialog;
    // Shown without blocking, so the call returns at once and playback keys can still be handled
    // while the list is open.
    dialog->show();
    return dialog;
}

} // namespace kv::app
