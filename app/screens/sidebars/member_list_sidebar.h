#pragma once
// The member list of a server beside its chat: online and offline members; a tap opens the member's profile pop-up.

#include "models/server_model.h"

#include "widgets/person_list_sidebar.h"

class MemberListModel;
struct AppContext;

class MemberListSidebar : public PersonListSidebar {
    Q_OBJECT
public:
    MemberListSidebar(AppContext& context, ServerModel server, QWidget* parent = nullptr);

    void setServer(ServerModel server);
    const ServerModel& server() const { return _server; }

    MemberListModel* model() const { return _model; }

private:
    void _refresh() override;

    AppContext& _context;
    ServerModel _server;
    MemberListModel* _model;
};
