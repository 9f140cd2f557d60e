#pragma once
// The direct-message sidebar of the messages section: the entry to the friends screen and one row per accepted
// friend, each leading to the direct-message channel with that friend.

#include "models/channel_model.h"

#include "widgets/person_list_sidebar.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class DmListModel;
class QLabel;
class QPushButton;
struct AppContext;

class HomeSidebar : public PersonListSidebar {
    Q_OBJECT
public:
    // `selectedChannelId`: the direct-message channel shown beside the sidebar, none while the friends screen is.
    HomeSidebar(AppContext& context, std::optional<QString> selectedChannelId, std::function<void()> onFriends,
                std::function<void(const ChannelModel&)> onOpenDm, QWidget* parent = nullptr);
    ~HomeSidebar() override;

    void setSelectedChannelId(std::optional<QString> channelId);

    QPushButton* friendsEntry() const { return _friendsEntry; }
    DmListModel* model() const { return _model; }

private:
    void _refresh() override;
    void _applyTheme() override;
    // Opens (or creates) the channel with the friend, marks it read and hands it to the shell.
    QCoro::Task<> _openDm(QString userId);

    AppContext& _context;
    std::optional<QString> _selectedChannelId;
    std::function<void()> _onFriends;
    std::function<void(const ChannelModel&)> _onOpenDm;
    QPushButton* _friendsEntry;
    QLabel* _heading;
    DmListModel* _model;
};
