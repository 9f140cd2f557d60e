#pragma once
// One row per accepted friend, in the order of the friends list, with the marks of the direct-message channel with
// that friend when it was opened in this run.

#include "models/app_user.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

class AppState;

class DmListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        AppUser user;
        std::optional<QString> channelId;
        bool unread = false;
        int count = 0;
        bool ringing = false;
        PresenceStatus presence = PresenceStatus::offline;
        bool selected = false;
    };

    using QAbstractListModel::QAbstractListModel;

    // The rows as `state` gives them now, with the row of `selectedChannelId` selected.
    static std::vector<Row> rowsFrom(const AppState& state, const std::optional<QString>& selectedChannelId);
    void setRows(std::vector<Row> rows);
    const Row& rowAt(int row) const { return _rows.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Row> _rows;
    // The shown name of each row, with the tag where two rows would show the same name.
    std::vector<QString> _titles;
};
