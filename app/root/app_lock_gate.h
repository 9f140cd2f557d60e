#pragma once
// Sits between the window and the router. When the application opens with a lock PIN stored, it shows the PIN pad
// first and the router only once the PIN was entered (or forgotten, which signs this device out); without a PIN the
// router shows at once. Resuming asks for no PIN. A store that cannot be read is asked again a few times; when it
// still fails, the gate says so with a way to try again, and shows neither the pad (there may be no PIN) nor the
// router (the session is read from the same store). It follows the application's lifecycle: it records whether the
// application is in the foreground, refreshes friends and servers on resume while a user is signed in, and sends a
// waiting theme save when the application is paused or hidden.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

struct AppContext;
class RootRouter;
class ShellSession;
class ThemeProvider;

class LockScreen;

class QLabel;
class QPushButton;

class AppLockGate : public QWidget {
    Q_OBJECT
public:
    enum class Lifecycle { Resumed, Inactive, Hidden, Paused };
    // How often the start reads whether a PIN is stored before it says the store cannot be read, and the pause
    // between two reads.
    static constexpr int kStoreReads = 3;
    static constexpr int kStoreReadPauseMs = 200;

    // `session` and `context` look up the application state (creating it on first use).
    AppLockGate(ThemeProvider& theme, std::function<ShellSession&()> session, std::function<AppContext&()> context,
                QWidget* parent = nullptr);

    // Still finding out whether a PIN is stored.
    bool loading() const { return _loading; }
    RootRouter* router() const { return _router; }
    // The PIN pad while it stands before the router.
    LockScreen* lockScreen() const { return _lock; }
    // The page that says the store cannot be read, while it stands before the router; its button reads again.
    QWidget* storeUnreadablePage() const { return _unreadable; }

    static Lifecycle fromQt(Qt::ApplicationState state);

public Q_SLOTS:
    void onLifecycleChanged(AppLockGate::Lifecycle state);

protected:
    void changeEvent(QEvent* event) override;

private:
    void _onApplicationStateChanged(Qt::ApplicationState state);
    QCoro::Task<> _refreshLockState();
    void _replaceContent(QWidget* next);
    void _showRouter();
    void _showStoreUnreadable();
    void _retranslate();

    ThemeProvider& _theme;
    std::function<ShellSession&()> _session;
    std::function<AppContext&()> _context;
    bool _loading = true;
    QWidget* _spinner = nullptr;
    RootRouter* _router = nullptr;
    LockScreen* _lock = nullptr;
    QWidget* _unreadable = nullptr;
    QLabel* _unreadableText = nullptr;
    QPushButton* _tryAgain = nullptr;
};
