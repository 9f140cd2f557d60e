#pragma once
// The member list of a server beside its chat: online and offline members; a tap opens the member's profile pop-up.

#include "models/server_model.h"

#include <QWidget>

class MemberListModel;
class QListView;
struct AppContext;

class MemberListSidebar : public QWidget {
    Q_OBJECT
public:
    MemberListSidebar(AppContext& context, ServerModel server, QWidget* parent = nullptr);

    void setServer(ServerModel server);
    const ServerModel& server() const { return _server; }

    QListView* list() const { return _list; }
    MemberListModel* model() const { return _model; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _refresh();
    void _applyTheme();

    AppContext& _context;
    ServerModel _server;
    QListView* _list;
    MemberListModel* _model;
};
