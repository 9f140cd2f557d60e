#pragma once
// The main window once a user is signed in: the top bar and, below it, the community page or the working area of
// rail, sidebar, content and member list, arranged by the width available (wide from 700 pixels). It keeps the
// selection and hands the sections of its neighbours their place (built through the context's routes).

#include "screens/home/home_shell_state.h"

#include "widgets/tap_action.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

struct AppContext;
class ChangeSet;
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

    HomeShellState& shellState() { return _state; }
    const HomeShellState& shellState() const { return _state; }

    // What the sections' callbacks do here.
    void _selectServer(const ServerModel& server);
    void openFriends();
    void openDm(const ChannelModel& channel);
    void selectChannel(const ChannelModel& channel);

    bool isWide() const;
    // The rail's add flow is under way: its dialog is open, or the server list is being reloaded after it.
    bool addingServer() const { return _addTap.running(); }
    TacticalTopBar* topBar() const { return _topBar; }
    ServerRail* rail() const { return _rail; }
    SectionSlot* sidebarSlot() const { return _sidebar; }
    SectionSlot* contentSlot() const { return _content; }
    SectionSlot* memberSlot() const { return _members; }
    MobileContentBar* contentBar() const { return _contentBar; }
    CommunityPlaceholder* community() const { return _community; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The rail's add flow: the create-or-join dialog, the server list reloaded, the new server selected.
    QCoro::Task<> _addServer();
    void _leaveCallsUnderACallPage();
    QPointer<Navigator> _pages;
    TapAction _addTap;
    void _onStateUpdated(const ChangeSet& c);
    void _refresh();
    // What the shell shows of read marks, and nothing else.
    void _refreshUnreadMarks();
    void _refreshTopBar();
    void _arrange();
    void _onServerTapped(const QString& serverId);
    void _onAdd();
    void _openMembersPage();
    void _markShownChannelRead(const QString& channelId);

    AppContext& _context;
    HomeShellState _state;
    TacticalTopBar* _topBar;
    CommunityPlaceholder* _community;
    QWidget* _work;
    ServerRail* _rail;
    SectionSlot* _sidebar;
    SectionSlot* _content;
    SectionSlot* _members;
    MobileContentBar* _contentBar;
    // The ground the shell last painted.
    QColor _ground;
};
