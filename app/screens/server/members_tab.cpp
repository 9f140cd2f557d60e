#include "screens/server/members_tab.h"

#include "core/async.h"
#include "l10n/l.h"
#include "models/role_color.h"
#include "screens/app_context.h"
#include "screens/server/roles_tab.h"
#include "screens/server/server_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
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

QString memberShownName(const ServerMember& member) {
    if (member.nickname) return *member.nickname;
    if (member.displayName) return *member.displayName;
    return member.username;
}

// ---------------------------------------------------------------- the dialog

AssignRolesDialog::AssignRolesDialog(AppContext& context, const L& l, QString serverId, const ServerMember& member,
                                     const std::vector<ServerRole>& roles, QWidget* parent)
    : admin_dialogs::DialogFrame(l.membersTabRolesTitle(memberShownName(member)), parent),
      context_(context),
      serverId_(std::move(serverId)),
      userId_(member.userId),
      ids_(member.roleIds.value_or(QStringList())) {
    setObjectName(QStringLiteral("assignRolesDialog"));
    if (auto* heading = findChild<QLabel*>(QStringLiteral("dialogTitle"))) heading->setTextFormat(Qt::PlainText);
    if (!member.roleIds) {
        unknown_ = server_style::plainLabel(l.membersTabRolesUnknown(), this);
        unknown_->setObjectName(QStringLiteral("rolesUnknown"));
        unknown_->setWordWrap(true);
        unknown_->setProperty("muted", true);
        addRow(unknown_);
    }
    for (const ServerRole& role : roles) {
        auto* box = new QCheckBox(this);
        box->setText(role.name);
        box->setProperty("roleId", role.id);
        box->setChecked(ids_.contains(role.id));
        const QString id = role.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            ids_.removeAll(id);
            if (on) ids_ << id;
        });
        boxes_ << box;
        addRow(box);
    }
    addCancel(l.membersTabCancel())->setObjectName(QStringLiteral("cancel"));
    save_ = addButton(l.membersTabSave(), true);
    save_->setObjectName(QStringLiteral("save"));
    connect(save_, &QPushButton::clicked, this, [this] { detach(_save()); });
}

QCheckBox* AssignRolesDialog::box(const QString& roleId) const {
    for (QCheckBox* b : boxes_)
        if (b->property("roleId").toString() == roleId) return b;
    return nullptr;
}

QCoro::Task<> AssignRolesDialog::_save() {
    QPointer self(this);
    AppState& state = context_.state;
    const QString serverId = serverId_;
    auto update = state.api.setMemberRoles(serverId, userId_, ids_);
    co_await update;
    auto reload = state.refreshMembers(serverId);
    co_await reload;
    if (self) OverlayHost::close(this);
}

// ---------------------------------------------------------------- the card

MemberCard::MemberCard(const ServerMember& member, bool isOwner, QColor fallback, QWidget* parent)
    : QWidget(parent), member_(member) {
    setObjectName(QStringLiteral("memberCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    avatar_ = new UserAvatar(UserAvatar::fromUser(member, fallback, 20), this);
    row->addWidget(avatar_);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    title_ = server_style::plainLabel(QString(), this);
    title_->setObjectName(QStringLiteral("memberName"));
    QFont f = title_->font();
    f.setWeight(QFont::DemiBold);
    title_->setFont(f);
    subtitle_ = server_style::plainLabel(QString(), this);
    subtitle_->setProperty("muted", true);
    text->addWidget(title_);
    text->addWidget(subtitle_);
    row->addLayout(text, 1);
    if (isOwner) {
        assign_ = new QToolButton(this);
        assign_->setObjectName(QStringLiteral("assignRoles"));
        assign_->setAutoRaise(true);
        assign_->setCursor(Qt::PointingHandCursor);
        assign_->setIconSize({22, 22});
        kick_ = new QToolButton(this);
        kick_->setObjectName(QStringLiteral("kick"));
        kick_->setAutoRaise(true);
        kick_->setCursor(Qt::PointingHandCursor);
        kick_->setIconSize({22, 22});
        kick_->setIcon(MaterialIcon::icon(icons::personOutline, server_style::kDanger, 22));
        row->addWidget(assign_);
        row->addWidget(kick_);
        connect(assign_, &QToolButton::clicked, this, &MemberCard::assignRoles);
        connect(kick_, &QToolButton::clicked, this, &MemberCard::kick);
    }
}

void MemberCard::setMember(const ServerMember& member, QColor fallback, QColor textColor) {
    member_ = member;
    avatar_->setFields(UserAvatar::fromUser(member, fallback, 20));
    title_->setText(memberShownName(member));
    // The name in the colour of the member's role, drawn opaque when the stored colour has no alpha.
    const QColor nameColor = member.roleColor ? role_color::shown(*member.roleColor) : textColor;
    title_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(nameColor.name(QColor::HexArgb)));
    title_->setProperty("nameColor", nameColor);
    subtitle_->setText(member.username + u'#' + member.tag);
    if (assign_) assign_->setIcon(MaterialIcon::icon(icons::security, textColor, 22));
}

// ---------------------------------------------------------------- the tab

MembersTab::MembersTab(AppContext& context, ServerModel server, bool isOwner, QWidget* parent)
    : LocalisedWidget(context.locale, parent), context_(context), server_(std::move(server)), isOwner_(isOwner) {
    setObjectName(QStringLiteral("MembersTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(8, 8, 8, 8);
    list_->setSpacing(4);
    list_->addStretch(1);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    outer->addWidget(scroll);
    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::Members) | Change::Roles)) sync();
    });
    connect(&context_.theme, &ChangeNotifier::changed, this, &MembersTab::sync);
    sync();
    retranslateNow();
}

void MembersTab::retranslate(const L& l) {
    for (MemberCard* card : cards_) {
        if (card->assignButton()) card->assignButton()->setToolTip(l.membersTabAssignRoles());
        if (card->kickButton()) card->kickButton()->setToolTip(l.membersTabKick());
    }
}

std::vector<ServerRole> MembersTab::offeredRoles() const {
    std::vector<ServerRole> out;
    const auto& byServer = context_.state.rolesByServer;
    if (auto it = byServer.find(server_.id); it != byServer.end()) {
        for (const ServerRole& r : it->second)
            if (r.name != RolesTab::kEveryone) out.push_back(r);
    }
    return out;
}

void MembersTab::sync() {
    std::vector<ServerMember> members;
    const auto& byServer = context_.state.membersByServer;
    if (auto it = byServer.find(server_.id); it != byServer.end()) members = it->second;
    const ThemeTokens& t = context_.theme.tokens();
    const QColor accent = QColor::fromRgba(t.accent), text = QColor::fromRgba(t.textPrimary);
    for (const ServerMember& m : members) {
        MemberCard* card = keyed_.take(m.userId, [&] {
            auto* made = new MemberCard(m, isOwner_, accent, list_->parentWidget());
            connect(made, &MemberCard::assignRoles, this, [this, made] { detach(_assignRoles(made->member())); });
            connect(made, &MemberCard::kick, this, [this, made] { detach(_kick(made->member().userId)); });
            return made;
        });
        card->setMember(m, accent, text);
    }
    cards_ = keyed_.finish();
    placeInOrder(list_, cards_);
    retranslate(texts());
}

QCoro::Task<> MembersTab::_assignRoles(ServerMember member) {
    auto* dialog = new AssignRolesDialog(context_, texts(), server_.id, member, offeredRoles());
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    co_await shown;
}

QCoro::Task<> MembersTab::_kick(QString userId) {
    AppState& state = context_.state;
    const QString serverId = server_.id;
    auto removal = state.api.kickMember(serverId, userId);
    co_await removal;
    auto reload = state.refreshMembers(serverId);
    co_await reload;
}
