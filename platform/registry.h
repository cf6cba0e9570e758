// The viewer's registry: string values under a key path, kept in an INI file in the XDG config
// folder.
#pragma once

#include <optional>
#include <string>

namespace kv::platform {

// The key every viewer preference lives under.
inline constexpr const char* kConfKey = "SOFTWARE\\Korvane Viewer\\conf";

// Reads and writes string values of one registry key (current user). Every call opens the
// backing store afresh, so writers in other processes are seen at once.
class RegistryKey {
public:
    explicit RegistryKey(std::string keyPath = kConfKey);

    // The value's text, or none when the key or value is missing.
    std::optional<std::string> readString(const std::string& name) const;
    // Writes the value, creating the key; false when the store cannot be written.
    bool writeString(const std::string& name, const std::string& value);
    // Raw bytes, for the values a Part stores as bytes.
    std::optional<std::string> readBytes(const std::string& name) const;
    bool writeBytes(const std::string& name, const std::string& bytes);
    bool remove(const std::string& name);

    const std::string& path() const { return keyPath_; }

private:
    std::string keyPath_;
};

// The file that stands for the registry. Defaults to $XDG_CONFIG_HOME/Korvane Viewer/registry.ini;
// KV_REGISTRY_FILE overrides it (tests point it at a temporary file).
std::string registryFile();

// The application profile (clrBase and friends): same store, another file.
std::string profileFile();

// Reads a value of a section of the application profile.
std::optional<std::string> readProfileString(const std::string& section, const std::string& name);
bool writeProfileString(const std::string& section, const std::string& name,
                        const std::string& value);

// The leading decimal number of a text, 0 when there is none (as wcstol/atoi read values).
long leadingInteger(const std::string& text);

} // namespace kv::platform
