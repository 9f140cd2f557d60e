#pragma once
// The full-page PIN pad of the lock PIN. Verify mode checks the stored PIN and offers to sign this device out when
// the PIN is forgotten; set-up mode takes a new PIN twice and stores it. Either way the page reports success through
// `onDone` and never closes itself: its creator pushes it and pops it from there. It has no control that leaves it.

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

struct AppContext;
class L;
class LockKeypad;
class LockPinDots;
class MaterialIcon;
class QLabel;
class QPushButton;
class Timer;

class LockScreen : public QWidget {
    Q_OBJECT
public:
    enum class _Stage { enter, confirm };
    static constexpr int kPinLength = 6;
    static constexpr int kShakeMs = 400;

    LockScreen(AppContext& context, bool setupMode, std::function<void()> onDone, QWidget* parent = nullptr);
    ~LockScreen() override;

    const bool setupMode;

    // The state as the page shows it.
    int enteredDigits() const { return int(pin.size()); }
    _Stage currentStage() const { return stage; }
    const std::optional<QString>& errorLine() const { return error; }
    bool isShaking() const { return shake; }
    bool isBusy() const { return busy; }
    // The forgotten-PIN action has begun to sign this device out.
    bool isSigningOut() const { return signingOut_; }

    // The keypad's callbacks.
    void _onDigit(const QString& digit);
    void _backspace();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _submit();
    QCoro::Task<> _confirmForgotPin();
    QWidget* buildForgotDialog(const L& texts);
    // Still on its navigator's stack (a covered page counts): an answer that arrives after the creator removed the
    // page must not run `onDone`, which would close whatever page is on top by then.
    bool isMounted() const;
    void startShake();
    // Set-up mode: both entries discarded, `why` on the error line, the first entry asked again.
    void startSetUpAgain(const QString& why);
    void applyTheme();
    void refresh();
    const L& texts() const;

    AppContext& context_;
    std::function<void()> onDone;

    QString pin;
    std::optional<QString> firstPin;
    _Stage stage = _Stage::enter;
    std::optional<QString> error;
    bool shake = false;
    bool busy = false;
    bool signingOut_ = false;

    MaterialIcon* lockIcon_;
    QLabel* title_;
    QLabel* subtitle_;
    LockPinDots* dots_;
    QLabel* errorLabel_;
    LockKeypad* keypad_;
    QPushButton* forgot_ = nullptr;
    std::unique_ptr<Timer> shakeTimer_;
};
