#pragma once
// The rows of a server's member list: the online heading with its count, the online members, then, when there are
// any, the offline heading and the offline members; each group sorted by shown name.

#include "models/server_member.h"

#include <QAbstractListModel>

#include <vector>

class L;

class MemberListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the members; the headings take their texts from `texts`.
    void setMembers(const std::vector<ServerMember>& members, const L& texts);

    // The nickname, else the display name, else the user name; an empty text counts as set.
    static QString shownName(const ServerMember& member);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The member of a person row; null for a heading.
    const ServerMember* memberAt(int row) const;

private:
    struct Row {
        bool heading = false;
        QString text;  // heading text or shown name
        ServerMember member;
    };
    std::vector<Row> _rows;
};
