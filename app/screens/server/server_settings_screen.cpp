#include "screens/server/server_settings_screen.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/server/general_tab.h"
#include "screens/server/invites_tab.h"
#include "screens/server/members_tab.h"
#include "screens/server/roles_tab.h"
#include "screens/server/server_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/page_header.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr std::array<char32_t, 4> kTabIcons{icons::settings, icons::security, icons::group, icons::link};
}  // namespace

ServerSettingsScreen::ServerSettingsScreen(AppContext& context, ServerModel server, QWidget* parent)
    : PageFrame(context, QStringLiteral("ServerSettingsScreen"), parent),
      server_(std::move(server)),
      name_(server_.name) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    frameLayout()->addLayout(row, 1);

    tabColumn_ = new QWidget(this);
    tabColumn_->setObjectName(QStringLiteral("tabColumn"));
    tabColumn_->setFixedWidth(kTabColumnWidth);
    auto* column = new QVBoxLayout(tabColumn_);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(tabColumn_);
        button->setObjectName(QStringLiteral("tab%1").arg(i));
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize({20, 20});
        button->setMinimumHeight(40);
        tabButtons_[std::size_t(i)] = button;
        column->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, i] { selectTab(i); });
    }
    column->addStretch(1);
    row->addWidget(tabColumn_);
    divider_ = server_style::divider(Qt::Vertical, QColor::fromRgba(context_.theme.tokens().background3), this);
    row->addWidget(divider_);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(content_, 1);

    connect(&context_.theme, &ChangeNotifier::changed, this, &ServerSettingsScreen::applyTheme);
    detach(context_.state.refreshRoles(server_.id));
    detach(context_.state.refreshMembers(server_.id));
    selectTab(General);
    retranslateNow();
}

bool ServerSettingsScreen::isOwner() const {
    const auto& user = context_.state.currentUser;
    return user && !server_.ownerId.isEmpty() && user->id == server_.ownerId;
}

void ServerSettingsScreen::selectTab(int tab) {
    if (tab < General || tab > Invites) return;
    selectedTab_ = tab;
    // The tab left goes at once, so that none of its unfinished work finds it still there.
    delete current_;
    const bool owner = isOwner();
    switch (tab) {
        case General:
            current_ = new GeneralTab(context_, server_, name_, owner, this);
            break;
        case Roles:
            current_ = new RolesTab(context_, server_, owner, this);
            break;
        case Members:
            current_ = new MembersTab(context_, server_, owner, this);
            break;
        default:
            current_ = new InvitesTab(context_, server_, this);
            break;
    }
    content_->addWidget(current_);
    applyTheme();
}

void ServerSettingsScreen::retranslate(const L& l) {
    header()->setTitle(l.serverSettingsTitle(server_.name));
    tabButtons_[0]->setText(l.serverSettingsGeneral());
    tabButtons_[1]->setText(l.serverSettingsRoles());
    tabButtons_[2]->setText(l.serverSettingsMembers());
    tabButtons_[3]->setText(l.serverSettingsInvites());
}

void ServerSettingsScreen::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    const QColor text = QColor::fromRgba(t.textPrimary);
    QPalette p = divider_->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(t.background3));
    divider_->setPalette(p);
    const QString selected = QColor::fromRgba(t.background3).name();
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = tabButtons_[std::size_t(i)];
        b->setIcon(MaterialIcon::icon(kTabIcons[std::size_t(i)], text, 20));
        b->setProperty("selected", i == selectedTab_);
        b->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; color: %1; background: %2; }"
                           " QPushButton:hover { background: %3; }")
                .arg(text.name(), i == selectedTab_ ? selected : QStringLiteral("transparent"), selected));
    }
}
