// The built resource archive and language file, loaded once for the panel tests of this folder.
#pragma once

#include "platform/language.h"
#include "skin/resstorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kvtest {

inline QString binDir() {
    return qEnvironmentVariable("KV_BIN_DIR");
}

// Loads the archive and the language file; null (with a failed assertion) when not built.
inline const kv::skin::ResStorage* builtSkin() {
    static std::unique_ptr<kv::skin::ResStorage> res;
    static QTemporaryDir config;
    if (res) return res.get();
    const QString archive = binDir() + QStringLiteral("/ResStorage.dat");
    EXPECT_TRUE(QFile::exists(archive)) << "resource archive not built";
    qputenv("KV_REGISTRY_FILE", config.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    EXPECT_EQ(kv::platform::loadLanguageLibrary(
                  (binDir() + QStringLiteral("/KorvaneViewerRes.dat")).toStdString()),
              kv::platform::LanguageLoad::Loaded);
    auto loaded = std::make_unique<kv::skin::ResStorage>(archive);
    if (!loaded->Load()) {
        ADD_FAILURE() << "archive: " << loaded->ErrorText().toStdString();
        return nullptr;
    }
    res = std::move(loaded);
    return res.get();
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
