/*
 * Shows a server's members as a scrolling column of cards, rebuilt from the app state's member
 * list for this server whenever members, roles or the theme change. `_sync` takes one card per
 * user id from `KeyedRows`, refreshes it with `setMember`, puts the cards in member order and
 * reapplies tooltips. Only the owner's cards get assign and kick buttons. Kick calls the API and
 * then reloads the members. Assign opens `AssignRolesDialog`, which tracks the ticked role ids,
 * sends them on Save, reloads the members and closes itself if it still exists.
 */
#include "screens/server/members_tab.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "models/role_color.h"
#include "screens/app_context.h"
#include "screens/server/roles_tab.h"
#include "screens/server/server_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/elided_check_box.h"
#include "widgets/keyed_rows.h"
#include "widgets/material_icon.h"
#include "widgets/overlay_host.h"
#include "widgets/user_avatar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Only presence is tested, so a set but empty nickname still wins over the display name.
QString memberShownName(const ServerMember& member) {
    if (member.nickname) return *member.nickname;
    if (member.displayName) return *member.displayName;
    return member.username;
}

// ---------------------------------------------------------------- the dialog

AssignRolesDialog::AssignRolesDialog(AppContext& context, const L& l, QString serverId, const ServerMember& member,
                                     const std::vector<ServerRole>& roles, QWidget* parent)
    : FormDialog(l.membersTabRolesTitle(display::name(memberShownName(member))), parent),
      _context(context),
      _serverId(std::move(serverId)),
      _userId(member.userId),
      _ids(member.roleIds.value_or(QStringList())) {
    setObjectName(QStringLiteral("assignRolesDialog"));
    // An absent role list is told apart from an empty one. Only the absent case adds this warning
    // row, and it comes above the boxes because it is added first.
    if (!member.roleIds) {
        _unknown = form_dialog::plainLabel(l.membersTabRolesUnknown(), this);
        _unknown->setObjectName(QStringLiteral("rolesUnknown"));
        _unknown->setWordWrap(true);
        _unknown->setProperty("muted", true);
        addRow(_unknown);
    }
    for (const ServerRole& role : roles) {
        auto* box = new ElidedCheckBox(this);
        box->setText(role.name);
        box->setProperty("roleId", role.id);
        // `_ids` starts as the member's whole list, so an id the member holds with no box here
        // (for example one left out by `offeredRoles`) is never removed and goes back on Save.
        box->setChecked(_ids.contains(role.id));
        const QString id = role.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            // Removing before appending keeps each id at most once and moves a re-ticked id to the
            // end: with [a, b], unticking and then ticking a gives [b, a].
            _ids.removeAll(id);
            if (on) _ids << id;
        });
        _boxes << box;
        addRow(box);
    }
    addCancel(l.membersTabCancel())->setObjectName(QStringLiteral("cancel"));
    _saveButton = addAction(l.membersTabSave(), true);
    _saveButton->setObjectName(QStringLiteral("save"));
    // `detach` starts the save without waiting for it, so the click handler returns at once.
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });
}

// This is a linear search on the `roleId` property set above. An id with no box gives nullptr.
QCheckBox* AssignRolesDialog::box(const QString& roleId) const {
    for (QCheckBox* b : _boxes)
        if (b->property("roleId").toString() == roleId) return b;
    return nullptr;
}

QCoro::Task<> AssignRolesDialog::_save() {
    // Guards the close at the end, since the dialog can be deleted while either request is
    // pending.
    QPointer self(this);
    AppState& state = _context.state;
    // `state` and `serverId` are taken into locals so that the reload after the first await reads
    // nothing from `this`.
    const QString serverId = _serverId;
    auto update = state.api.setMemberRoles(serverId, _userId, _ids);
    co_await update;
    auto reload = state.refreshMembers(serverId);
    co_await reload;
    // The dialog closes only once both the update and the member reload have finished.
    if (self) OverlayHost::close(this);
}

// ---------------------------------------------------------------- the card

MemberCard::MemberCard(const ServerMember& member, bool isOwner, QColor fallback, QWidget* parent)
    : QWidget(parent), _member(member) {
    setObjectName(QStringLiteral("memberCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    _avatar = new UserAvatar(UserAvatar::fromUser(member, fallback, 20), this);
    row->addWidget(_avatar);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    _title = form_dialog::plainLabel(QString(), this);
    _title->setObjectName(QStringLiteral("memberName"));
    QFont f = _title->font();
    f.setWeight(QFont::DemiBold);
    _title->setFont(f);
    _subtitle = form_dialog::plainLabel(QString(), this);
    _subtitle->setProperty("muted", true);
    text->addWidget(_title);
    text->addWidget(_subtitle);
    row->addLayout(text, 1);
    // Non-owners get no buttons. `_assign` and `_kick` then stay nullptr, which `setMember` and
    // `MembersTab::retranslate` check for.
    if (isOwner) {
        _assign = new QToolButton(this);
        _assign->setObjectName(QStringLiteral("assignRoles"));
        _assign->setAutoRaise(true);
        _assign->setCursor(Qt::PointingHandCursor);
        _assign->setIconSize({22, 22});
        _kick = new QToolButton(this);
        _kick->setObjectName(QStringLiteral("kick"));
        _kick->setAutoRaise(true);
        _kick->setCursor(Qt::PointingHandCursor);
        _kick->setIconSize({22, 22});
        row->addWidget(_assign);
        row->addWidget(_kick);
        connect(_assign, &QToolButton::clicked, this, &MemberCard::assignRoles);
        connect(_kick, &QToolButton::clicked, this, &MemberCard::kick);
    }
}

// This is called on every sync, for new and reused cards alike. It also sets the button icons,
// because their colours come from the theme at that moment.
void MemberCard::setMember(const ServerMember& member, QColor fallback, QColor textColor, QColor errorColor,
                           const QString& shownName) {
    _member = member;
    _avatar->setFields(UserAvatar::fromUser(member, fallback, 20));
    _title->setText(shownName);
    // The name in the colour of the member's role, drawn opaque when the stored colour has no alpha.
    const QColor nameColor = member.roleColor ? role_color::shown(*member.roleColor) : textColor;
    // HexArgb keeps the alpha channel in the style sheet, so a translucent role colour is not
    // flattened.
    _title->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(nameColor.name(QColor::HexArgb)));
    _title->setProperty("nameColor", nameColor);
    _subtitle->setText(display::handle(member.username, member.tag));
    if (_assign) _assign->setIcon(MaterialIcon::icon(icons::security, textColor, 22));
    if (_kick) _kick->setIcon(MaterialIcon::icon(icons::personRemove, errorColor, 22));
}

// ---------------------------------------------------------------- the tab

MembersTab::MembersTab(AppContext& context, ServerModel server, bool isOwner, QWidget* parent)
    : LocalisedWidget(context.locale, parent), _context(context), _server(std::move(server)), _isOwner(isOwner) {
    setObjectName(QStringLiteral("MembersTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    _list = new QVBoxLayout(holder);
    _list->setContentsMargins(8, 8, 8, 8);
    _list->setSpacing(4);
    // The trailing stretch keeps the cards at the top when they do not fill the height.
    _list->addStretch(1);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Only member and role changes trigger a resync. Other kinds of state change leave the cards
    // as they are.
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::Members) | Change::Roles)) _sync();
    });
    connect(&_context.theme, &ChangeNotifier::changed, this, &MembersTab::_sync);
    // The first `_sync` builds the cards before any text is applied, and `_sync` itself applies
    // the tooltips to whatever cards it makes.
    _sync();
    retranslateNow();
}

// Tooltips are set only on buttons that exist, so only on cards built for the owner.
void MembersTab::retranslate(const L& l) {
    for (MemberCard* card : _cards) {
        if (card->assignButton()) card->assignButton()->setToolTip(l.membersTabAssignRoles());
        if (card->kickButton()) card->kickButton()->setToolTip(l.membersTabKick());
    }
}

// This returns a copy taken when it is called. It is empty when no roles are stored for this
// server.
std::vector<ServerRole> MembersTab::offeredRoles() const {
    std::vector<ServerRole> out;
    const auto& byServer = _context.state.rolesByServer;
    if (auto it = byServer.find(_server.id); it != byServer.end()) {
        for (const ServerRole& r : it->second)
            if (r.name != RolesTab::kEveryone) out.push_back(r);
    }
    return out;
}

void MembersTab::_sync() {
    std::vector<ServerMember> members;
    const auto& byServer = _context.state.membersByServer;
    // With no entry for the server, `members` stays empty and no card is taken in this pass.
    if (auto it = byServer.find(_server.id); it != byServer.end()) members = it->second;
    const ThemeTokens& t = _context.theme.tokens();
    const QColor accent = QColor::fromRgba(t.accent), text = QColor::fromRgba(t.textPrimary);
    // Names as the other lists of people show them: one line, nothing hidden, right-to-left text kept beside its
    // avatar, and look-alikes told apart by their tags.
    std::vector<display::Person> people;
    people.reserve(members.size());
    for (const ServerMember& m : members) people.push_back({memberShownName(m), m.tag});
    // `namesInList` yields one name per person in the same order, so `names[i]` belongs to
    // `members[i]`.
    const std::vector<QString> names = display::namesInList(people);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ServerMember& m = members[i];
        // The factory runs only when `take` has no card for this user id. Its handlers read
        // `made->member()` at click time, so they act on the member as last set by `setMember`,
        // not on the one the card was built with.
        MemberCard* card = _keyed.take(m.userId, [&] {
            auto* made = new MemberCard(m, _isOwner, accent, _list->parentWidget());
            connect(made, &MemberCard::assignRoles, this, [this, made] { detach(_assignRoles(made->member())); });
            connect(made, &MemberCard::kick, this, [this, made] { detach(_kick(made->member().userId)); });
            return made;
        });
        card->setMember(m, accent, text, _context.theme.colours().error, names[i]);
    }
    // `_cards` becomes the cards taken in this pass, in member order.
    _cards = _keyed.finish();
    placeInOrder(_list, _cards);
    // New cards need their tooltips, which the constructor's `retranslateNow` only gave to cards
    // that existed then.
    retranslate(texts());
}

QCoro::Task<> MembersTab::_assignRoles(ServerMember member) {
    // The role list is snapshotted when the dialog opens. The dialog has no parent and is handed
    // to the overlay host.
    auto* dialog = new AssignRolesDialog(_context, texts(), _server.id, member, offeredRoles());
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    co_await shown;
}

// There is no confirmation step. Nothing after the awaits touches `this`; only the locals `state`
// and `serverId` are used.
QCoro::Task<> MembersTab::_kick(QString userId) {
    AppState& state = _context.state;
    const QString serverId = _server.id;
    auto removal = state.api.kickMember(serverId, userId);
    co_await removal;
    auto reload = state.refreshMembers(serverId);
    co_await reload;
}
