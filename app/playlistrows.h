// The rows of the playlist kept without a list widget: the view opens, steps through and
// marks them; nothing is drawn.
#pragma once

#include "panels/panels.h"

#include <array>

namespace kv::app {

class PlaylistRowsModel : public PlaylistPanel {
public:
    void clearRows() override;
    int addRow(const std::array<std::u16string, 5>& columns, const std::u16string& key) override;
    int rowCount() const override { return int(rows_.size()); }
    std::u16string rowKey(int row) const override;
    std::vector<int> selectedRows() const override { return selected_; }
    void selectRow(int row) override;
    void setMarkedRow(int row) override { marked_ = row; }
    void deleteRow(int row) override;
    void repaintList() override {}

    int markedRow() const { return marked_; }
    const std::array<std::u16string, 5>& columns(int row) const {
        return rows_.at(size_t(row)).columns;
    }

private:
    struct Row {
        std::array<std::u16string, 5> columns;
        std::u16string key;
    };
    std::vector<Row> rows_;
    std::vector<int> selected_;
    int marked_ = -1;
};

} // namespace kv::app
