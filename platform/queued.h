// Calls posted from a worker thread to a QObject's thread (the GUI thread).
//
// Qt hands a posted event over under its own locks, futexes inside Qt, which a ThreadSanitizer
// build does not see (Qt is not instrumented): it would report every handover as a race between
// the poster's writes and the handler's reads. markPosted, after the event is made and before it
// is posted, and markDelivered, before the handler reads anything of it, tell the tool about the
// ordering Qt gives. Both are empty outside ThreadSanitizer builds.
//
// A queued lambda (QMetaObject::invokeMethod) cannot be marked: Qt makes its copy after any mark
// the caller could set. So a call goes as an event of our own, made before the mark.
#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

#if defined(__SANITIZE_THREAD__)
#define KV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_THREAD_SANITIZER 1
#endif
#endif

#ifdef KV_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace kv::platform {

namespace detail {
// The one mark every handover goes through: a handler is ordered after every post made before
// it (a little more than Qt promises across receivers, never less).
inline char queuedMark;
} // namespace detail

inline void markPosted() {
#ifdef KV_THREAD_SANITIZER
    __tsan_release(&detail::queuedMark);
#endif
}

inline void markDelivered() {
#ifdef KV_THREAD_SANITIZER
    __tsan_acquire(&detail::queuedMark);
#endif
}

// Runs call on receiver's thread, from its event loop; dropped unrun when the receiver is deleted
// first. The receiver's event() passes every event to runPostedCall first.
void postCall(QObject* receiver, std::function<void()> call);
// Runs e when it is a call of postCall; true then.
bool runPostedCall(QEvent* e);

} // namespace kv::platform
