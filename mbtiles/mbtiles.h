// An MBTiles file read for the offline map: its tiles by address and the texts of its
// metadata. Qt SQL only, so the reader is tested and fuzzed without the web engine.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kv::views {

class MBTilesFile {
public:
    // Opens path read-only; a file that is no SQLite database, or lacks the tables, serves
    // nothing.
    explicit MBTilesFile(const QString& path);
    ~MBTilesFile();
    MBTilesFile(const MBTilesFile&) = delete;
    MBTilesFile& operator=(const MBTilesFile&) = delete;

    bool isOpen() const { return open_; }

    // The metadata texts the file gives about itself. Whoever made the file chose them: they
    // are plain text, shown as text, never as markup. Empty where the file gives none.
    struct Texts {
        QString name;
        QString description;
        QString attribution;
    };
    const Texts& texts() const { return texts_; }

    struct Tile {
        QByteArray data;
        QByteArray mime; // from the picture's first bytes; PNG, JPEG or WebP, else octet-stream
    };
    // The tile at the address "z/x/y" (rows counted from the north, as the map asks; the row
    // may carry an extension); none for an address outside the zoom's grid or a missing tile.
    std::optional<Tile> tile(const QString& address) const;

private:
    QString connection_;
    Texts texts_;
    bool open_ = false;
};

} // namespace kv::views
