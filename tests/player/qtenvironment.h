// A GUI application for the player tests: text overlays need one for fonts; one per process.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>

namespace kvtest {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "player_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};

} // namespace kvtest
