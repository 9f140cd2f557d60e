#pragma once
// Sits between the window and the router and follows the application's lifecycle: it records whether the
// application is in the foreground, refreshes friends and servers on resume while a user is signed in, and sends a
// waiting theme save when the application is paused or hidden. It asks for no PIN.

#include <QWidget>

#include <functional>

struct AppContext;
class RootRouter;
class ShellSession;
class ThemeProvider;

class AppLockGate : public QWidget {
    Q_OBJECT
public:
    enum class Lifecycle { Resumed, Inactive, Hidden, Paused };

    // `session` and `context` look up the application state (creating it on first use).
    AppLockGate(ThemeProvider& theme, std::function<ShellSession&()> session, std::function<AppContext&()> context,
                QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    RootRouter* router() const { return router_; }

    static Lifecycle fromQt(Qt::ApplicationState state);

public Q_SLOTS:
    void onLifecycleChanged(AppLockGate::Lifecycle state);

private:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void _refreshLockState();

    ThemeProvider& theme_;
    std::function<ShellSession&()> session_;
    std::function<AppContext&()> context_;
    bool loading_ = true;
    QWidget* spinner_ = nullptr;
    RootRouter* router_ = nullptr;
};
