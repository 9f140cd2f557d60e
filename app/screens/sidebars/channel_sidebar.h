#pragma once
// The sidebar of the selected server: its name with the entries to the server settings and to channel creation, the
// channels by category (categories collapse; channels are dragged between them), the participants under each voice
// channel, and the user bar with the signed-in user and the sign-out button.

#include "models/channel_model.h"
#include "models/server_model.h"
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

    const ServerModel& server() const { return server_; }
    const QSet<QString>& collapsedCategories() const { return collapsedCategories_; }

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

    void onStateChanged();
    void rebuild();
    void refreshUserBar();
    void applyTheme();
    void toggleCategory(const QString& categoryId);
    ChannelTile* makeTile(const ChannelModel& channel, bool selected, bool unread);

    void beginDrag(ChannelTile* tile, QPoint grabOffset, QPoint globalPos);
    void moveDrag(QPoint globalPos);
    void endDrag(QPoint globalPos);
    const DropTarget* targetAt(QPoint globalPos) const;
    void setHovered(QWidget* target);

    AppContext& context_;
    ServerModel server_;
    std::optional<ChannelModel> selectedChannel_;
    std::function<void(const ChannelModel&)> onSelectChannel_;
    QSet<QString> collapsedCategories_;

    QLabel* name_;
    QToolButton* settingsButton_;
    QToolButton* addButton_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* userBar_;
    QWidget* avatarSlot_;
    QLabel* userName_;
    QLabel* userHandle_;
    QToolButton* signOutButton_;

    // The rows by id: channel tiles, category headers, and voice participants by channel and user; the root zone
    // leads them.
    QWidget* rootZone_ = nullptr;
    KeyedRows<QWidget> rows_;
    std::vector<DropTarget> dropTargets_;
    QPointer<QWidget> hovered_;
    std::optional<QString> draggedId_;
    QPoint grabOffset_;
    QPointer<QWidget> dragCopy_;  // a child of the window, which may go first
    bool rebuildPending_ = false;
};
