// The one message-box function of the viewer, with a hook that lets tests record and answer.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kv::app {

enum class MessageKind {
    Information, // OK only
    Error,       // OK only, error icon
    Question,    // Yes and No
};

inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Shows a modal message box and answers kAnswerOk, kAnswerYes or kAnswerNo. With a hook
// installed the hook answers instead and nothing is shown.
int messageBox(const QString& text, MessageKind kind = MessageKind::Information,
               QWidget* parent = nullptr);

// How many boxes are open (their event loops running); closeMessageBoxes closes them all, a
// question answering no.
int openMessageBoxes();
void closeMessageBoxes();

using MessageBoxHook = std::function<int(const QString& text, MessageKind kind)>;
// Installs the hook (an empty one restores the real boxes); answers the hook it replaced.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

} // namespace kv::app
