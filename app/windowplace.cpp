// The main window's place between runs: its text form, the fitting onto a screen, the store.
#include "app/windowplace.h"

#include "platform/registry.h"

#include <QStringList>

#include <algorithm>

namespace kv::app {
namespace {

// The registry key of the places, one value per screen name.
constexpr const char* kPlaceKey = "SOFTWARE\\Korvane Viewer\\window";
constexpr const char* kLastScreen = "LastScreen";
// Sizes beyond any screen are no place (a damaged or hand-edited value).
constexpr int kLargest = 1 << 15;

// The prefix keeps screen names apart from kLastScreen in the same key: a screen called
// "LastScreen" is stored under "Screen LastScreen".
std::string valueName(const QString& screenName) {
    return "Screen " + screenName.toStdString();
}

} // namespace

// The order of the eight numbers is the format: decodeWindowPlace reads them back by position, so
// a change here must be made there too.
QString encodeWindowPlace(const WindowPlace& p) {
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(p.geometry.x())
        .arg(p.geometry.y())
        .arg(p.geometry.width())
        .arg(p.geometry.height())
        .arg(int(p.maximised))
        .arg(int(p.playlistOpen))
        .arg(int(p.mapOpen))
        .arg(int(p.sensorOpen));
}

std::optional<WindowPlace> decodeWindowPlace(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 8) return std::nullopt;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    // Positions may be negative, sizes must be above 0; a value of exactly kLargest still passes.
    if (v[2] <= 0 || v[3] <= 0 || v[2] > kLargest || v[3] > kLargest || std::abs(v[0]) > kLargest ||
        std::abs(v[1]) > kLargest)
        return std::nullopt;
    // A flag of 2 rejects the whole text instead of counting as true.
    for (int i = 4; i < 8; ++i)
        if (v[i] != 0 && v[i] != 1) return std::nullopt;
    return WindowPlace{.geometry = QRect(v[0], v[1], v[2], v[3]),
                       .maximised = v[4] == 1,
                       .playlistOpen = v[5] == 1,
                       .mapOpen = v[6] == 1,
                       .sensorOpen = v[7] == 1};
}

QRect fitInside(QRect wanted, QRect available, QSize minimum) {
    if (available.isEmpty()) return wanted;
    // The minimum is applied last, so it wins over the available size.
    const int w = std::max(std::min(wanted.width(), available.width()), minimum.width());
    const int h = std::max(std::min(wanted.height(), available.height()), minimum.height());
    // A window 1000 wide wanted at x 1500 in an area 0-1920 moves to 920. When the window is wider
    // than the area, the inner max raises the upper bound to the left edge, since std::clamp needs
    // its bounds in order.
    const int x = std::clamp(wanted.x(), available.left(),
                             std::max(available.left(), available.left() + available.width() - w));
    const int y = std::clamp(wanted.y(), available.top(),
                             std::max(available.top(), available.top() + available.height() - h));
    return QRect(x, y, w, h);
}

// A screen with no stored value and one whose text does not decode both give none, so the caller
// can't tell them apart.
std::optional<WindowPlace> storedWindowPlace(const QString& screenName) {
    const platform::RegistryKey key(kPlaceKey);
    const std::optional<std::string> text = key.readString(valueName(screenName));
    if (!text) return std::nullopt;
    return decodeWindowPlace(QString::fromStdString(*text));
}

QString lastWindowScreen() {
    const platform::RegistryKey key(kPlaceKey);
    const std::optional<std::string> name = key.readString(kLastScreen);
    return name ? QString::fromStdString(*name) : QString();
}

// The place is written first and the last screen only if that succeeded, so a failed first write
// leaves the previous last screen named. When only the second write fails, the answer is false
// although the place was written.
bool storeWindowPlace(const QString& screenName, const WindowPlace& place) {
    platform::RegistryKey key(kPlaceKey);
    return key.writeString(valueName(screenName), encodeWindowPlace(place).toStdString()) &&
           key.writeString(kLastScreen, screenName.toStdString());
}

} // namespace kv::app
