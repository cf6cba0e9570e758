// Helpers shared by the tests that run the whole main view: fixture paths, text messages,
// waiting while events are served.
#pragma once

#include "platform/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

namespace kvtest {

inline QString binDir() {
    return qEnvironmentVariable("KV_BIN_DIR");
}
// The generated sample card of the build's fixtures.
inline QString cardDir() {
    return qEnvironmentVariable("KV_FIXTURE_DIR") + QStringLiteral("/card");
}

// Waits, serving events, until done() or the limit; answers done().
template <typename F> bool waitFor(F done, int limitMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace kvtest
