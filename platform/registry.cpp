// The registry and application profile on QSettings in INI format.
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

namespace kv::platform {
namespace {

// GenericConfigLocation names the shared config folder with no application part, so the viewer's
// own folder is appended here by hand.
QString configDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/Korvane Viewer");
}

QString groupFor(const std::string& keyPath) {
    // QSettings treats '/' as a group separator and '\' as an escape: keep the key one group.
    QString g = QString::fromStdString(keyPath);
    // "SOFTWARE\Korvane Viewer\conf" becomes "SOFTWARE/Korvane Viewer/conf", so a path spelled
    // with either slash reaches the same values.
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return g;
}

QSettings open(const std::string& file) {
    // QSettings cannot be copied or moved: the object has to be built in the return statement
    // itself, straight into the caller's variable.
    return QSettings(QString::fromStdString(file), QSettings::IniFormat);
}

} // namespace

std::string registryFile() {
    // The environment is read on every call, so a change applies from the next read or write. A
    // variable set to an empty text counts as unset.
    if (const char* f = std::getenv("KV_REGISTRY_FILE"); f && *f) return f;
    return (configDir() + QStringLiteral("/registry.ini")).toStdString();
}

std::string profileFile() {
    if (const char* f = std::getenv("KV_PROFILE_FILE"); f && *f) return f;
    return (configDir() + QStringLiteral("/profile.ini")).toStdString();
}

RegistryKey::RegistryKey(std::string keyPath) : keyPath_(std::move(keyPath)) {}

std::optional<std::string> RegistryKey::readString(const std::string& name) const {
    QSettings s = open(registryFile());
    s.beginGroup(groupFor(keyPath_));
    QVariant v = s.value(QString::fromStdString(name));
    // An invalid QVariant means the name is not stored. A stored empty text is valid and comes
    // back as an empty string, not as none.
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
}

bool RegistryKey::writeString(const std::string& name, const std::string& value) {
    // On a first run the folder may not exist yet, so it is made before the store is opened.
    QDir().mkpath(QFileInfo(QString::fromStdString(registryFile())).absolutePath());
    QSettings s = open(registryFile());
    s.beginGroup(groupFor(keyPath_));
    s.setValue(QString::fromStdString(name), QString::fromStdString(value));
    s.endGroup();
    // setValue changes only the copy in memory; sync writes the file, so status has to be asked
    // after it to report a failed write.
    s.sync();
    return s.status() == QSettings::NoError;
}

std::optional<std::string> RegistryKey::readBytes(const std::string& name) const {
    QSettings s = open(registryFile());
    s.beginGroup(groupFor(keyPath_));
    QVariant v = s.value(QString::fromStdString(name));
    if (!v.isValid()) return std::nullopt;
    QByteArray b = v.toByteArray();
    // The size is passed along because the bytes may contain zeros, at which a plain C string
    // would end.
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

bool RegistryKey::writeBytes(const std::string& name, const std::string& bytes) {
    QDir().mkpath(QFileInfo(QString::fromStdString(registryFile())).absolutePath());
    QSettings s = open(registryFile());
    s.beginGroup(groupFor(keyPath_));
    s.setValue(QString::fromStdString(name),
               QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    s.endGroup();
    s.sync();
    return s.status() == QSettings::NoError;
}

// Removing a name that is not stored is no error. An empty name makes QSettings remove everything
// in the group, so callers must pass a real one.
bool RegistryKey::remove(const std::string& name) {
    QSettings s = open(registryFile());
    s.beginGroup(groupFor(keyPath_));
    s.remove(QString::fromStdString(name));
    s.endGroup();
    s.sync();
    return s.status() == QSettings::NoError;
}

std::optional<std::string> readProfileString(const std::string& section, const std::string& name) {
    QSettings s = open(profileFile());
    // Sections go through the same slash mapping as registry keys; only the file differs.
    s.beginGroup(groupFor(section));
    QVariant v = s.value(QString::fromStdString(name));
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
}

bool writeProfileString(const std::string& section, const std::string& name,
                        const std::string& value) {
    QDir().mkpath(QFileInfo(QString::fromStdString(profileFile())).absolutePath());
    QSettings s = open(profileFile());
    s.beginGroup(groupFor(section));
    s.setValue(QString::fromStdString(name), QString::fromStdString(value));
    s.endGroup();
    s.sync();
    return s.status() == QSettings::NoError;
}

long leadingInteger(const std::string& text) {
    // strtol skips leading blanks, takes a sign and stops at the first other character: " -12px"
    // gives -12 and "px" gives 0. Numbers too large for a long are clamped to its limits.
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace kv::platform
