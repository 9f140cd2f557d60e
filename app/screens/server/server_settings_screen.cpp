/*
 * Builds the settings page of one server and switches between its four tabs. The constructor
 * creates one set of four tab buttons in a left column, plus a wrapping strip and its divider that
 * start hidden, then starts the role and member reloads, builds the General tab and arranges for
 * the current width. `_arrange` moves the same buttons between the column and the strip whenever
 * the width crosses `kNarrowBelow`. `selectTab` deletes the shown tab and builds the chosen one
 * with the owner flag read at that moment. `_applyTheme` repaints the dividers and restyles every
 * button so that only the selected one has a background.
 */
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
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/page_header.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Indexed by button position, which follows the `Tab` order, so General gets the settings icon and
// Invites the link icon.
constexpr std::array<char32_t, 4> kTabIcons{icons::settings, icons::security, icons::group, icons::link};
}  // namespace

ServerSettingsScreen::ServerSettingsScreen(AppContext& context, ServerModel server, QWidget* parent)
    : PageFrame(context, QStringLiteral("ServerSettingsScreen"), parent),
      _server(std::move(server)),
      _name(_server.name) {
    // A narrow window has the tabs in a strip that wraps, under the top bar; a wide one in a column on the left.
    _tabStrip = new QWidget(this);
    _tabStrip->setObjectName(QStringLiteral("tabStrip"));
    _stripLayout = new FlowLayout(_tabStrip, 4);
    _stripLayout->setContentsMargins(8, 6, 8, 6);
    _tabStrip->hide();
    frameLayout()->addWidget(_tabStrip);
    // Created hidden like the strip; `_arrange` shows both only in the narrow arrangement.
    _stripDivider = server_style::divider(Qt::Horizontal, QColor::fromRgba(_context.theme.tokens().background3), this);
    _stripDivider->hide();
    frameLayout()->addWidget(_stripDivider);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Stretch factor 1 gives the column-and-content row all the height left under the header and
    // the strip.
    frameLayout()->addLayout(row, 1);

    _tabColumn = new QWidget(this);
    _tabColumn->setObjectName(QStringLiteral("tabColumn"));
    _tabColumn->setFixedWidth(kTabColumnWidth);
    auto* column = new QVBoxLayout(_tabColumn);
    _columnLayout = column;
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(_tabColumn);
        button->setObjectName(QStringLiteral("tab%1").arg(i));
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize({20, 20});
        button->setMinimumHeight(40);
        _tabButtons[std::size_t(i)] = button;
        column->addWidget(button);
        // `i` is captured by value. Clicking the tab that is already selected still rebuilds it,
        // so that tab's unsaved state is lost.
        connect(button, &QPushButton::clicked, this, [this, i] { selectTab(i); });
    }
    // The trailing stretch keeps the buttons at the top of the column; `_arrange` inserts buttons
    // just before it.
    column->addStretch(1);
    row->addWidget(_tabColumn);
    _divider = server_style::divider(Qt::Vertical, QColor::fromRgba(_context.theme.tokens().background3), this);
    row->addWidget(_divider);
    _content = new QVBoxLayout;
    _content->setContentsMargins(0, 0, 0, 0);
    row->addLayout(_content, 1);

    connect(&_context.theme, &ChangeNotifier::changed, this, &ServerSettingsScreen::_applyTheme);
    // Both reloads run detached; the constructor continues without waiting for them.
    detach(_context.state.refreshRoles(_server.id));
    detach(_context.state.refreshMembers(_server.id));
    selectTab(General);
    retranslateNow();
    // Runs last, once every widget exists. While wide, `_narrow` is false and the strip is hidden,
    // so it returns at once and the buttons stay in the column.
    _arrange();
}

void ServerSettingsScreen::resizeEvent(QResizeEvent* event) {
    PageFrame::resizeEvent(event);
    _arrange();
}

QSize ServerSettingsScreen::minimumSizeHint() const {
    const QSize laidOut = PageFrame::minimumSizeHint();
    // When narrow, the laid-out hint already describes the strip arrangement.
    if (_narrow) return laidOut;
    // When wide, the narrow arrangement needs only the widest of the header, the current tab and
    // any one button.
    int narrow = std::max(header()->minimumSizeHint().width(), _current ? _current->minimumSizeHint().width() : 0);
    // The 16 pixels are the strip's left and right margins of 8 each.
    for (const QPushButton* button : _tabButtons) narrow = std::max(narrow, button->minimumSizeHint().width() + 16);
    // Capped by the laid-out width, so the hint never asks for more than the wide layout does.
    return {std::min(laidOut.width(), narrow), laidOut.height()};
}

void ServerSettingsScreen::_arrange() {
    const bool narrow = width() < kNarrowBelow;
    // Skips the work when nothing would change: `_narrow` already matches and the strip is hidden
    // exactly when not narrow. Example: a 650-pixel width gives `narrow` true; if `_narrow` is
    // already true and the strip is shown, the call returns.
    if (narrow == _narrow && _tabStrip->isHidden() != narrow) return;
    _narrow = narrow;
    // The column the buttons leave goes first, so that no layout on the way asks for both arrangements' room.
    _tabColumn->setVisible(!narrow);
    _divider->setVisible(!narrow);
    _tabStrip->setVisible(narrow);
    _stripDivider->setVisible(narrow);
    // The same four buttons move between the strip and the column.
    for (QPushButton* button : _tabButtons) {
        if (narrow)
            _stripLayout->addWidget(button);
        else
            _columnLayout->insertWidget(_columnLayout->count() - 1, button);
        // Qt hides a widget when its parent changes, so each moved button has to be shown again.
        button->show();
    }
}

bool ServerSettingsScreen::isOwner() const {
    const auto& user = _context.state.currentUser;
    // An empty `ownerId` never matches, even for a user whose id is also empty.
    return user && !_server.ownerId.isEmpty() && user->id == _server.ownerId;
}

void ServerSettingsScreen::selectTab(int tab) {
    // Indexes outside 0 to 3 are ignored and leave the shown tab in place.
    if (tab < General || tab > Invites) return;
    _selectedTab = tab;
    // The tab left goes at once, so that none of its unfinished work finds it still there.
    delete _current;
    // Read for each build, so a change of the signed-in user shows on the next tab switch.
    const bool owner = isOwner();
    switch (tab) {
        case General:
            _current = new GeneralTab(_context, _server, _name, owner, this);
            break;
        case Roles:
            _current = new RolesTab(_context, _server, owner, this);
            break;
        case Members:
            _current = new MembersTab(_context, _server, owner, this);
            break;
        // Reached only by Invites, after the range check. That tab is not given the owner flag.
        default:
            _current = new InvitesTab(_context, _server, this);
            break;
    }
    _content->addWidget(_current);
    // Restyles the buttons so that the highlight moves to the tab just built.
    _applyTheme();
}

void ServerSettingsScreen::retranslate(const L& l) {
    // The title uses the name of the record the page was opened with, not the edited `_name`.
    header()->setTitle(l.serverSettingsTitle(_server.name));
    _tabButtons[0]->setText(l.serverSettingsGeneral());
    _tabButtons[1]->setText(l.serverSettingsRoles());
    _tabButtons[2]->setText(l.serverSettingsMembers());
    _tabButtons[3]->setText(l.serverSettingsInvites());
}

void ServerSettingsScreen::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    const QColor text = QColor::fromRgba(t.textPrimary);
    for (QWidget* line : {_divider, _stripDivider}) {
        QPalette p = line->palette();
        p.setColor(QPalette::Window, QColor::fromRgba(t.background3));
        line->setPalette(p);
    }
    // The selected background is also the hover background, so hovering over the selected tab
    // shows no change.
    const QString selected = QColor::fromRgba(t.background3).name();
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = _tabButtons[std::size_t(i)];
        b->setIcon(MaterialIcon::icon(kTabIcons[std::size_t(i)], text, 20));
        b->setProperty("selected", i == _selectedTab);
        b->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; color: %1; background: %2; }"
                           " QPushButton:hover { background: %3; }")
                .arg(text.name(), i == _selectedTab ? selected : QStringLiteral("transparent"), selected));
    }
}
