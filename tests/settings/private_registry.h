// A registry store of the test's own, in a temporary folder, for the test's lifetime.
#pragma once

#include "platform/registry.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace kv::test {

class PrivateRegistry {
public:
    PrivateRegistry() : previous_(qgetenv("KV_REGISTRY_FILE")) {
        path_ = dir_.filePath(QStringLiteral("registry.ini")).toStdString();
        setenv("KV_REGISTRY_FILE", path_.c_str(), 1);
    }
    ~PrivateRegistry() {
        if (previous_.isNull())
            unsetenv("KV_REGISTRY_FILE");
        else
            setenv("KV_REGISTRY_FILE", previous_.constData(), 1);
    }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

    const std::string& file() const { return path_; }
    std::string folder() const { return dir_.path().toStdString(); }
    // Points the store at a file that cannot be written (its folder is a regular file).
    void breakWrites() {
        const std::string blocker = folder() + "/blocker";
        std::FILE* f = std::fopen(blocker.c_str(), "w");
        if (f) std::fclose(f);
        const std::string bad = blocker + "/registry.ini";
        setenv("KV_REGISTRY_FILE", bad.c_str(), 1);
    }
    void restoreWrites() { setenv("KV_REGISTRY_FILE", path_.c_str(), 1); }
    // Stores a password and a vehicle number in the earlier bit-inverted form.
    static void storeEarlierForm(const std::string& password, const std::string& vehicle) {
        platform::RegistryKey key;
        const std::string pw = inverted(password), car = inverted(vehicle);
        key.writeBytes("USER_PASSWORD", pw + '\0');
        key.writeString("USER_PASSWORD_LENGTH", std::to_string(pw.size()));
        key.writeBytes("CAR_REG_NO", car + '\0');
        key.writeString("CAR_REG_NO_LENGTH", std::to_string(car.size()));
    }

private:
    static std::string inverted(std::string text) {
        text += '\0';
        for (char& c : text)
            c = char(~static_cast<unsigned char>(c));
        return text;
    }

    QByteArray previous_; // the store in use before, back in use afterwards
    QTemporaryDir dir_;
    std::string path_;
};

} // namespace kv::test
