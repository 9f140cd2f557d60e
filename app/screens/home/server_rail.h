#pragma once
// The column of servers at the left of the servers section: the logo (back to direct messages), one tile per server
// with its unread marks, the add tile, the admin and settings entries and the own avatar with the status menu. Only
// the servers in view, and a screen's worth either side, have tiles: a list of thousands costs what it shows. A tile
// stays with its server while that server is near the view, so the one under the pointer outlives every update.

#include "models/server_model.h"

#include <QHash>
#include <QWidget>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

struct AppContext;
class OwnAvatar;
class QFrame;
class QScrollArea;
class RailIcon;

class ServerRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 72;
    // The height of a server's place in the list.
    static constexpr int kTileHeight = 56;

    ServerRail(AppContext& context, QWidget* parent = nullptr);

    // The trimmed name's first two characters in upper case; "?" for a blank name.
    static QString initialsOf(const QString& serverName);

    void refresh(const std::vector<ServerModel>& servers, const std::optional<QString>& selectedServerId, bool homeMode,
                 bool isAdmin);
    // Only the servers' read marks changed (the list given last is the state's own): the tiles in view take theirs,
    // and only a tile whose mark changed is painted again.
    void refreshMarks();

    RailIcon* logoTile() const { return _logo; }
    // The tiles made, in the servers' order: those in view and near it.
    std::vector<RailIcon*> serverTiles() const;
    // The tile of a server, scrolled into view (and made) first; null for a server the rail does not list.
    RailIcon* tileFor(const QString& serverId);
    RailIcon* addTile() const { return _add; }
    RailIcon* adminTile() const { return _admin; }
    RailIcon* settingsTile() const { return _settings; }
    OwnAvatar* ownAvatar() const { return _avatar; }

    // The status menu at its fixed place; a presence is set at once, the custom entry opens the dialog.
    QCoro::Task<> _showStatusMenu();
    QCoro::Task<> _showCustomStatusDialog();

Q_SIGNALS:
    void homeTapped();
    void serverTapped(const QString& serverId);
    void addTapped();
    void adminTapped();
    void settingsTapped();
    void profileTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Tile {
        RailIcon* icon = nullptr;
        int index = 0;
        // The name the tile was last given and the label made of it.
        std::optional<QString> name;
        QString label;
    };
    void _onStatusTapped();
    // Makes, moves and brings up to date the tiles of the servers in view and near it; drops the others.
    void _placeTiles();
    void _updateTile(Tile& tile, const ServerModel& server);

    AppContext& _context;
    RailIcon* _logo;
    QFrame* _divider;
    QScrollArea* _scroll;
    QWidget* _list;
    // The servers the shell handed over (the state's list), and the tiles by server id.
    const std::vector<ServerModel>* _servers = nullptr;
    QHash<QString, Tile> _tiles;
    std::optional<QString> _selectedServerId;
    bool _homeMode = false;
    RailIcon* _add;
    RailIcon* _admin;
    RailIcon* _settings;
    OwnAvatar* _avatar;
};
