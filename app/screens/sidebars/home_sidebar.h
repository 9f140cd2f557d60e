#pragma once
// The direct-message sidebar of the messages section: the entry to the friends screen and one row per accepted
// friend, each leading to the direct-message channel with that friend.

#include "models/channel_model.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class DmListModel;
class QLabel;
class QListView;
class QPushButton;
struct AppContext;

class HomeSidebar : public QWidget {
    Q_OBJECT
public:
    // `selectedChannelId`: the direct-message channel shown beside the sidebar, none while the friends screen is.
    HomeSidebar(AppContext& context, std::optional<QString> selectedChannelId, std::function<void()> onFriends,
                std::function<void(const ChannelModel&)> onOpenDm, QWidget* parent = nullptr);
    ~HomeSidebar() override;

    void setSelectedChannelId(std::optional<QString> channelId);

    QPushButton* friendsEntry() const { return _friendsEntry; }
    QListView* list() const { return _list; }
    DmListModel* model() const { return _model; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _refresh();
    void _applyTheme();
    // Opens (or creates) the channel with the friend, marks it read and hands it to the shell.
    QCoro::Task<> _openDm(QString userId);

    AppContext& _context;
    std::optional<QString> _selectedChannelId;
    std::function<void()> _onFriends;
    std::function<void(const ChannelModel&)> _onOpenDm;
    QPushButton* _friendsEntry;
    QLabel* _heading;
    QListView* _list;
    DmListModel* _model;
};
