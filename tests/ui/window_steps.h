#pragma once
// Steps through the real root window that the window-level suites share: clicks and typing on its widgets, the
// application wired to a service, signing up on the sign-in screen and making a server from the rail.

#include "root/qalmora_app.h"
#include "root/root_router.h"
#include "root/state_shell_session.h"
#include "screens/auth/auth_screen.h"
#include "screens/home/dialogs/create_or_join_server_dialog.h"
#include "screens/home/home_shell.h"
#include "screens/home/rail_icon.h"
#include "screens/home/section_slot.h"
#include "screens/home/server_rail.h"
#include "screens/home/tactical_tab.h"
#include "screens/home/tactical_top_bar.h"
#include "screens/sidebars/channel_tile.h"
#include "state/app_state.h"
#include "theme/rest_theme_account_api.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QLineEdit>
#include <QPushButton>
#include "support/qt_test.h"

namespace window_steps {

inline void click(QWidget* widget) {
    QVERIFY(widget);
    QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

inline void typeInto(QLineEdit* edit, const QString& text) {
    QVERIFY(edit);
    click(edit);
    QTest::keyClicks(edit, text);
}

// The application against the service at these addresses.
inline QalmoraApp::Dependencies againstService(const QString& rest, const QString& gateway) {
    return QalmoraApp::Dependencies{
        [rest]() -> std::unique_ptr<ThemeAccountApi> {
            return std::make_unique<RestThemeAccountApi>(std::make_unique<ApiClient>(rest));
        },
        [rest, gateway] { return AppStateSession::owned(rest, gateway); },
    };
}

// Registers through the sign-in screen; done once the home screen shows.
inline void signUp(RootRouter& router, const QString& username, const QString& password) {
    QTRY_COMPARE_WITH_TIMEOUT(router.currentScreen(), RootRouter::Screen::SignIn, 10000);
    auto* auth = qobject_cast<AuthScreen*>(router.currentWidget());
    QVERIFY(auth);
    if (!auth->isRegisterMode()) click(auth->findChild<QPushButton*>(QStringLiteral("authSwitch")));
    typeInto(auth->findChild<QLineEdit*>(QStringLiteral("usernameInput")), username);
    typeInto(auth->findChild<QLineEdit*>(QStringLiteral("passwordInput")), password);
    click(auth->findChild<QPushButton*>(QStringLiteral("authSubmit")));
    QTRY_COMPARE_WITH_TIMEOUT(router.currentScreen(), RootRouter::Screen::Home, 15000);
}

// A server made from the rail's add tile in the servers section; done once the shell has selected it.
inline void createServer(QalmoraApp& app, HomeShell& shell, const AppState& state, const QString& name) {
    click(shell.topBar()->tab(TopSection::servers));
    click(shell.rail()->addTile());
    const auto dialog = [&] {
        return qobject_cast<CreateOrJoinServerDialog*>(OverlayHost::of(app.navigator()->top())->topContent());
    };
    QTRY_VERIFY(dialog());
    typeInto(dialog()->nameInput(), name);
    QTest::keyClick(dialog()->nameInput(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!state.servers.empty() && shell.shellState().selectedServerId, 10000);
}

// The channel sidebar's visible tile of a channel of this type, or none.
inline ChannelTile* channelTile(HomeShell& shell, ChannelType type) {
    for (ChannelTile* tile : shell.sidebarSlot()->findChildren<ChannelTile*>())
        if (tile->isVisible() && tile->channel().type == type) return tile;
    return nullptr;
}

}  // namespace window_steps
