#pragma once
// Chooses the one screen that fills the window from the session, first match wins: the spinner while the session
// starts, sign-in without a user, update-required after the service refused this version, home when no call rings,
// else the oldest ringing call. A screen is replaced only when the kind of screen changes, so a screen keeps its
// state across notifications. A ringing call is shown over the home shell, which stays as it was underneath (with a
// call it holds); every other change of screen replaces the one before.
//
// Leaving the home shell for the sign-in screen (sign-out, ban, forced sign-out, a session the service refused) or
// for the update-required screen closes every overlay of the window (dialogs, sheets, pop-up cards, menus) and every
// page pushed above the router, so nothing of the old account stays in the window. The one exception is the
// forgotten-PIN action of a lock screen: it signs out from its own page, and its flow's pages stay until the lock
// screens of that flow are done.

#include "root/shell_session.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;
struct AppContext;

class RootRouter : public QWidget {
    Q_OBJECT
public:
    enum class Screen { Spinner, SignIn, UpdateRequired, Home, IncomingCall };

    struct Decision {
        Screen screen = Screen::Spinner;
        std::optional<VersionTooOldInfo> versionTooOld;
        QString ringingChannelId;
    };
    static Decision decide(const RouterInputs& inputs);

    RootRouter(ShellSession& session, AppContext& context, QWidget* parent = nullptr);

    Screen currentScreen() const { return current_; }
    // The screen in front: the incoming-call screen while a call rings over the home shell.
    QWidget* currentWidget() const { return widget_; }
    // The home shell while it is in the window, also under a ringing call.
    QWidget* homeShell() const { return home_; }
    // The account's theme has been requested since the router last showed the sign-in screen.
    bool themeLoaded() const { return themeLoaded_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showScreen(QWidget* widget, Screen screen);
    void showOverHome(QWidget* widget);
    void dropScreen(QWidget* widget, Screen next);
    QWidget* topPage() const;
    void closeWindowOverlays();
    void closePages();
    void closePagesAfterLockFlow();
    void loadAccountThemeAfterFrame(QWidget* home);
    void loadAccountTheme();

    ShellSession& session_;
    AppContext& context_;
    QStackedLayout* stack_;
    Screen current_ = Screen::Spinner;
    QPointer<QWidget> widget_;
    QPointer<QWidget> home_;
    QPointer<QWidget> awaitingFrame_;
    bool themeLoaded_ = false;
    bool closingPages_ = false;
};
