// Helpers shared by the tests that run the whole main view: fixture paths, text messages,
// waiting while events are served.
#pragma once

#include "app/childview.h"
#include "app/display.h"
#include "app/mainframe.h"
#include "platform/language.h"
#include "platform/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <memory>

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

// The whole viewer as it starts, on the built archive and language file, with its registry in
// `registryFile` and no loading dialog; null when the frame does not start. options gives the
// rest of how it starts.
inline std::unique_ptr<kv::app::CMainFrame> startViewer(const QString& registryFile,
                                                        kv::app::ViewOptions options = {}) {
    qputenv("KV_REGISTRY_FILE", registryFile.toLocal8Bit());
    if (kv::platform::loadLanguageLibrary(
            (binDir() + QStringLiteral("/KorvaneViewerRes.dat")).toStdString()) !=
        kv::platform::LanguageLoad::Loaded)
        return nullptr;
    kv::app::initDisplayValues();
    auto frame = std::make_unique<kv::app::CMainFrame>();
    options.archivePath = binDir() + QStringLiteral("/ResStorage.dat");
    options.showLoadingDialog = false;
    if (!frame->create(options)) return nullptr;
    frame->show();
    return frame;
}

} // namespace kvtest
