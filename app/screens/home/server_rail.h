#pragma once
// The column of servers at the left of the servers section: the logo (back to direct messages), one tile per server
// with its unread marks, the add tile, the admin and settings entries and the own avatar with the status menu. A long
// list of servers gets its tiles a slice per turn of the loop.

#include "models/server_model.h"

#include <QWidget>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

struct AppContext;
class OwnAvatar;
class QFrame;
class QScrollArea;
class QVBoxLayout;
class RailIcon;

class ServerRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 72;
    // New tiles made in one turn of the loop; a longer list gets the rest in the turns after.
    static constexpr std::size_t kTilesPerTurn = 100;

    ServerRail(AppContext& context, QWidget* parent = nullptr);

    // The trimmed name's first two characters in upper case; "?" for a blank name.
    static QString initialsOf(const QString& serverName);

    void refresh(const std::vector<ServerModel>& servers, const std::optional<QString>& selectedServerId, bool homeMode,
                 bool isAdmin);

    RailIcon* logoTile() const { return _logo; }
    const std::vector<RailIcon*>& serverTiles() const { return _tiles; }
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

private:
    void _onStatusTapped();
    void _addTiles(const std::vector<ServerModel>& servers);
    void _updateTile(std::size_t i, const ServerModel& server);

    AppContext& _context;
    RailIcon* _logo;
    QFrame* _divider;
    QScrollArea* _scroll;
    QVBoxLayout* _list;
    std::vector<RailIcon*> _tiles;
    std::vector<QString> _tileIds;
    // The name each tile was last given and the label made of it.
    std::vector<std::optional<QString>> _tileNames;
    std::vector<QString> _tileLabels;
    std::optional<QString> _selectedServerId;
    bool _homeMode = false;
    bool _moreTiles = false;
    RailIcon* _add;
    RailIcon* _admin;
    RailIcon* _settings;
    OwnAvatar* _avatar;
};
