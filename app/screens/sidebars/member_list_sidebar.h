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
    const ServerModel& server() const { return server_; }

    QListView* list() const { return list_; }
    MemberListModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyTheme();

    AppContext& context_;
    ServerModel server_;
    QListView* list_;
    MemberListModel* model_;
};
