#pragma once
// The main window once a user is signed in: the top bar and, below it, the community page or the working area of
// rail, sidebar, content and member list, arranged by the width available (wide from 700 pixels). It keeps the
// selection and hands the sections of its neighbours their place (built through the context's routes).

#include "screens/home/home_shell_state.h"

#include "widgets/tap_action.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

struct AppContext;
struct ChannelModel;
struct ServerModel;
class CommunityPlaceholder;
class MobileContentBar;
class Navigator;
class SectionSlot;
class ServerRail;
class TacticalTopBar;

class HomeShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 700;
    static constexpr int kSidebarWidth = 240;
    static constexpr int kMemberListWidth = 220;

    explicit HomeShell(AppContext& context, QWidget* parent = nullptr);

    HomeShellState& shellState() { return state_; }
    const HomeShellState& shellState() const { return state_; }

    // What the sections' callbacks do here.
    void _selectServer(const ServerModel& server);
    void openFriends();
    void openDm(const ChannelModel& channel);
    void selectChannel(const ChannelModel& channel);

    bool isWide() const;
    TacticalTopBar* topBar() const { return topBar_; }
    ServerRail* rail() const { return rail_; }
    SectionSlot* sidebarSlot() const { return sidebar_; }
    SectionSlot* contentSlot() const { return content_; }
    SectionSlot* memberSlot() const { return members_; }
    MobileContentBar* contentBar() const { return contentBar_; }
    CommunityPlaceholder* community() const { return community_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The rail's add flow: the create-or-join dialog, the server list reloaded, the new server selected.
    QCoro::Task<> _addServer();
    void leaveCallsUnderACallPage();
    QPointer<Navigator> pages_;
    TapAction addTap_;
    void refresh();
    void arrange();
    void onServerTapped(const QString& serverId);
    void onAdd();
    void pushPage(QWidget* page);
    void openMembersPage();
    void markShownChannelRead(const QString& channelId);

    AppContext& context_;
    HomeShellState state_;
    TacticalTopBar* topBar_;
    CommunityPlaceholder* community_;
    QWidget* work_;
    ServerRail* rail_;
    SectionSlot* sidebar_;
    SectionSlot* content_;
    SectionSlot* members_;
    MobileContentBar* contentBar_;
};
