#pragma once
// The Members tab of the server settings page: one card per member; for the owner each card offers "Assign roles"
// (a dialog that sets the member's roles) and "Kick".

#include "models/server_member.h"
#include "models/server_model.h"
#include "models/server_role.h"
#include "widgets/form_dialog.h"
#include "widgets/keyed_rows.h"
#include "widgets/localised_widget.h"

#include <qcoro/qcorotask.h>

#include <QStringList>

#include <vector>

class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;
class UserAvatar;
struct AppContext;

// The name the tab shows: the nickname, else the display name, else the user name (the first that is set).
QString memberShownName(const ServerMember& member);

// The roles a member can be given: every role but those named exactly "@everyone", in stored order. The dialog
// starts with the member's current roles ticked; where the service sent no list it starts empty and says that
// saving replaces the member's roles.
class AssignRolesDialog : public FormDialog {
    Q_OBJECT
public:
    AssignRolesDialog(AppContext& context, const L& l, QString serverId, const ServerMember& member,
                      const std::vector<ServerRole>& roles, QWidget* parent = nullptr);

    // The chosen ids in the order they were ticked (ids the member held first, in the service's order).
    const QStringList& roleIds() const { return _ids; }
    QCheckBox* box(const QString& roleId) const;
    QList<QCheckBox*> boxes() const { return _boxes; }
    QLabel* unknownRolesLine() const { return _unknown; }
    QPushButton* saveButton() const { return _saveButton; }

    // Sends the chosen ids, reloads the members and closes the dialog; a failure leaves it open with its ticks.
    QCoro::Task<> _save();

private:
    AppContext& _context;
    const QString _serverId;
    const QString _userId;
    QStringList _ids;
    QList<QCheckBox*> _boxes;
    QLabel* _unknown = nullptr;
    QPushButton* _saveButton;
};

// One member's card, updated in place on reloads.
class MemberCard : public QWidget {
    Q_OBJECT
public:
    MemberCard(const ServerMember& member, bool isOwner, QColor fallback, QWidget* parent = nullptr);
    // `shownName`: the member's name as the list shows it (told apart from look-alikes among the list's names).
    // `errorColor` is the kick action's, the theme's error red.
    void setMember(const ServerMember& member, QColor fallback, QColor textColor, QColor errorColor,
                   const QString& shownName);
    const ServerMember& member() const { return _member; }
    QLabel* title() const { return _title; }
    QLabel* subtitle() const { return _subtitle; }
    QToolButton* assignButton() const { return _assign; }
    QToolButton* kickButton() const { return _kick; }

Q_SIGNALS:
    void assignRoles();
    void kick();

private:
    ServerMember _member;
    UserAvatar* _avatar;
    QLabel* _title;
    QLabel* _subtitle;
    QToolButton* _assign = nullptr;
    QToolButton* _kick = nullptr;
};

class MembersTab : public LocalisedWidget {
    Q_OBJECT
public:
    MembersTab(AppContext& context, ServerModel server, bool isOwner, QWidget* parent = nullptr);

    std::vector<MemberCard*> cards() const { return _cards; }
    // The roles the assign-roles dialog offers.
    std::vector<ServerRole> offeredRoles() const;

    QCoro::Task<> _assignRoles(ServerMember member);

protected:
    void retranslate(const L& l) override;

private:
    QCoro::Task<> _kick(QString userId);
    void _sync();

    AppContext& _context;
    const ServerModel _server;
    const bool _isOwner;
    QVBoxLayout* _list;
    KeyedRows<MemberCard> _keyed;
    // In list order.
    std::vector<MemberCard*> _cards;
};
