#pragma once
// The settings page of one server: a top bar with the server's name, a column of four tabs (General, Roles,
// Members, Invites) and the selected tab's content. Only the owner changes the server, its roles and its members;
// everyone who opens the page manages invites. The page keeps the record it was opened with.

#include "models/server_model.h"
#include "screens/page_frame.h"

#include <array>

class QPushButton;
class QVBoxLayout;
struct AppContext;

class ServerSettingsScreen : public PageFrame {
    Q_OBJECT
public:
    static constexpr int kTabColumnWidth = 200;
    // Below this width the tabs stand in a strip over the content, which then has the whole width.
    static constexpr int kNarrowBelow = 700;
    enum Tab { General = 0, Roles = 1, Members = 2, Invites = 3 };

    // Starts the reload of the server's roles and members.
    ServerSettingsScreen(AppContext& context, ServerModel server, QWidget* parent = nullptr);

    const ServerModel& server() const { return _server; }
    int selectedTab() const { return _selectedTab; }
    // Builds the tab anew (the one left loses its state; the name text survives).
    void selectTab(int tab);
    QWidget* currentTab() const { return _current; }
    QPushButton* tabButton(int tab) const { return _tabButtons[std::size_t(tab)]; }

    // True when a user is signed in and owns the server; read anew each time a tab is built.
    bool isOwner() const;
    // The tabs stand in a strip above the content rather than in a column beside it.
    bool isNarrow() const { return _narrow; }
    // What the narrow arrangement needs, also while wide: the window may shrink that far in one step.
    QSize minimumSizeHint() const override;

protected:
    void retranslate(const L& l) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _applyTheme();
    void _arrange();

    const ServerModel _server;
    int _selectedTab = General;
    QString _name;  // the General tab's name text, kept across tab switches
    std::array<QPushButton*, 4> _tabButtons{};
    QWidget* _tabColumn;
    QVBoxLayout* _columnLayout;
    QWidget* _tabStrip;
    QLayout* _stripLayout;
    QWidget* _divider;
    QWidget* _stripDivider;
    bool _narrow = false;
    QVBoxLayout* _content;
    QWidget* _current = nullptr;
};
