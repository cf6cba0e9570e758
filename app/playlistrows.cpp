// Playlist rows without a widget.
#include "app/playlistrows.h"

#include <algorithm>

namespace kv::app {

// Keeps rows in insertion order and addresses them by index; the selection and the mark are
// indices too, so clearing resets them and deleting a row shifts them.
void PlaylistRowsModel::clearRows() {
    rows_.clear();
    selected_.clear();
    marked_ = -1;
}

int PlaylistRowsModel::addRow(const std::array<std::u16string, 5>& columns,
                              const std::u16string& key) {
    rows_.push_back({columns, key});
    return int(rows_.size()) - 1;
}

std::u16string PlaylistRowsModel::rowKey(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows_[size_t(row)].key;
}

void PlaylistRowsModel::selectRow(int row) {
    selected_.clear();
    if (row >= 0 && row < rowCount()) selected_.push_back(row);
}

void PlaylistRowsModel::deleteRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    rows_.erase(rows_.begin() + row);
    selected_.erase(std::remove(selected_.begin(), selected_.end(), row), selected_.end());
    // Rows behind the erased one move up: after deleting row 2, a selected 4 becomes 3 and a
    // selected 1 stays.
    for (int& s : selected_)
        if (s > row) --s;
    if (marked_ == row)
        marked_ = -1;
    else if (marked_ > row)
        --marked_;
}

} // namespace kv::app
