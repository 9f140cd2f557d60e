#pragma once
// The sidebar of the selected server: its name with the entries to the server settings and to channel creation, the
// channels by category (categories collapse; channels are dragged between them), the participants under each voice
// channel, and the user bar with the signed-in user and the sign-out button.

#include "models/channel_model.h"
#include "models/server_model.h"
#include "theme/theme_tokens.h"
#include "widgets/keyed_rows.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class ChannelTile;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
struct AppContext;

class ChannelSidebar : public QWidget {
    Q_OBJECT
public:
    ChannelSidebar(AppContext& context, ServerModel server, std::optional<ChannelModel> selectedChannel,
                   std::function<void(const ChannelModel&)> onSelectChannel, QWidget* parent = nullptr);
    ~ChannelSidebar() override;

    // The shell hands in the server and channel it resolved; the set of collapsed categories stays.
    void setServer(ServerModel server);
    void setSelectedChannel(std::optional<ChannelModel> channel);

    const ServerModel& server() const { return _server; }
    const QSet<QString>& collapsedCategories() const { return _collapsedCategories; }

    // Moves a channel under `parentId` (none: out of its category); nothing when it is unknown, a category, or there
    // already. Failures are swallowed: the sidebar stays as it was.
    QCoro::Task<> _moveChannel(QString channelId, std::optional<QString> parentId);
    // Asks the create-channel dialog and creates what it returns.
    QCoro::Task<> _createChannel(std::optional<QString> initialParentId);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct DropTarget {
        QPointer<QWidget> widget;
        std::optional<QString> parentId;
    };

    void _onStateChanged();
    void _rebuild();
    void _refreshUserBar();
    void _applyTheme();
    void _toggleCategory(const QString& categoryId);
    ChannelTile* _makeTile(const ChannelModel& channel, bool selected, bool unread);

    void _beginDrag(ChannelTile* tile, QPoint grabOffset, QPoint globalPos);
    void _moveDrag(QPoint globalPos);
    void _endDrag(QPoint globalPos);
    const DropTarget* _targetAt(QPoint globalPos) const;
    void _setHovered(QWidget* target);

    AppContext& _context;
    ServerModel _server;
    std::optional<ChannelModel> _selectedChannel;
    std::function<void(const ChannelModel&)> _onSelectChannel;
    QSet<QString> _collapsedCategories;

    QLabel* _name;
    QToolButton* _settingsButton;
    QToolButton* _addButton;
    QScrollArea* _scroll;
    QWidget* _content = nullptr;
    QVBoxLayout* _contentLayout = nullptr;
    QWidget* _userBar;
    QWidget* _avatarSlot;
    QLabel* _userName;
    QLabel* _userHandle;
    QToolButton* _signOutButton;

    // The rows by id: channel tiles, category headers, and voice participants by channel and user; the root zone
    // leads them.
    QWidget* _rootZone = nullptr;
    KeyedRows<QWidget> _rows;
    // The rows in the list's order as last placed.
    std::vector<QPointer<QWidget>> _placedRows;
    std::vector<DropTarget> _dropTargets;
    QPointer<QWidget> _hovered;
    std::optional<QString> _draggedId;
    QPoint _grabOffset;
    QPointer<QWidget> _dragCopy;  // a child of the window, which may go first
    bool _rebuildPending = false;
    // The theme the column was last brought to.
    std::optional<ThemeTokens> _shownTokens;
};
