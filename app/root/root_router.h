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
// screens of that flow are done. The sign-in screen also returns the look to the defaults: the stored theme is the
// last account's.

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

    Screen currentScreen() const { return _current; }
    // The screen in front: the incoming-call screen while a call rings over the home shell.
    QWidget* currentWidget() const { return _widget; }
    // The home shell while it is in the window, also under a ringing call.
    QWidget* homeShell() const { return _home; }
    // The account's theme has been requested since the router last showed the sign-in screen.
    bool themeLoaded() const { return _themeLoaded; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _rebuild();
    void _showScreen(QWidget* widget, Screen screen);
    void _showOverHome(QWidget* widget);
    void _dropScreen(QWidget* widget, Screen next);
    QWidget* _topPage() const;
    void _closeWindowOverlays();
    void _closePages();
    void _closePagesAfterLockFlow();
    void _loadAccountThemeAfterFrame(QWidget* home);
    void _preloadHomeAfterFrame(QWidget* screen);
    void _loadAccountTheme();

    ShellSession& _session;
    AppContext& _context;
    QStackedLayout* _stack;
    Screen _current = Screen::Spinner;
    QPointer<QWidget> _widget;
    QPointer<QWidget> _home;
    QPointer<QWidget> _awaitingFrame;
    // The screen before the home shell (the spinner or the sign-in screen): once it is drawn, what the shell's first
    // build needs is prepared off the UI thread.
    QPointer<QWidget> _preloadAfter;
    bool _themeLoaded = false;
    bool _closingPages = false;
};
