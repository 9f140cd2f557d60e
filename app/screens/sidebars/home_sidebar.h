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

    QPushButton* friendsEntry() const { return friendsEntry_; }
    QListView* list() const { return list_; }
    DmListModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyTheme();
    // Opens (or creates) the channel with the friend, marks it read and hands it to the shell.
    QCoro::Task<> openDm(QString userId);

    AppContext& context_;
    std::optional<QString> selectedChannelId_;
    std::function<void()> onFriends_;
    std::function<void(const ChannelModel&)> onOpenDm_;
    QPushButton* friendsEntry_;
    QLabel* heading_;
    QListView* list_;
    DmListModel* model_;
};
