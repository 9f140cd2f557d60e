#pragma once
// Chooses the one screen that fills the window from the session, first match wins: the spinner while the session
// starts, sign-in without a user, update-required after the service refused this version, home when no call rings,
// else the oldest ringing call. A screen is replaced only when the kind of screen changes, so a screen keeps its
// state across notifications.

#include "root/shell_session.h"

#include <QPointer>
#include <QWidget>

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
    QWidget* currentWidget() const { return widget_; }
    // The account's theme has been requested since the router last showed the sign-in screen.
    bool themeLoaded() const { return themeLoaded_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showScreen(QWidget* widget, Screen screen);
    void loadAccountThemeAfterFrame(QWidget* home);
    void loadAccountTheme();

    ShellSession& session_;
    AppContext& context_;
    Screen current_ = Screen::Spinner;
    QPointer<QWidget> widget_;
    QPointer<QWidget> awaitingFrame_;
    bool themeLoaded_ = false;
};
