#pragma once
// The full-page PIN pad of the lock PIN. Verify mode checks the stored PIN and offers to sign this device out when
// the PIN is forgotten; set-up mode takes a new PIN twice and stores it. Either way the page reports success through
// `onDone` and never closes itself: its creator pushes it and pops it from there. It has no control that leaves it.

#include "widgets/localised_widget.h"

#include <QString>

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

class LockScreen : public LocalisedWidget {
    Q_OBJECT
public:
    enum class _Stage { enter, confirm };
    static constexpr int kPinLength = 6;
    static constexpr int kShakeMs = 400;

    LockScreen(AppContext& context, bool setupMode, std::function<void()> onDone, QWidget* parent = nullptr);
    ~LockScreen() override;

    const bool setupMode;

    // The state as the page shows it.
    int enteredDigits() const { return int(_pin.size()); }
    _Stage currentStage() const { return _stage; }
    const std::optional<QString>& errorLine() const { return _error; }
    bool isShaking() const { return _shake; }
    bool isBusy() const { return _busy; }
    // The forgotten-PIN action has begun to sign this device out.
    bool isSigningOut() const { return _signingOut; }
    // The keys the user taps and the dots that count the digits.
    LockKeypad* keypad() const { return _keypad; }
    LockPinDots* pinDots() const { return _dots; }

    // The keypad's callbacks.
    void _onDigit(const QString& digit);
    void _backspace();

protected:
    void retranslate(const L& l) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> _submit();
    QCoro::Task<> _confirmForgotPin();
    QWidget* _buildForgotDialog(const L& texts);
    // Still on its navigator's stack (a covered page counts): an answer that arrives after the creator removed the
    // page must not run `onDone`, which would close whatever page is on top by then.
    bool _isMounted() const;
    void _startShake();
    // Set-up mode: both entries discarded, `why` on the error line, the first entry asked again.
    void _startSetUpAgain(const QString& why);
    void _applyTheme();
    void _refresh();

    AppContext& _context;
    std::function<void()> _onDone;

    QString _pin;
    std::optional<QString> _firstPin;
    _Stage _stage = _Stage::enter;
    std::optional<QString> _error;
    bool _shake = false;
    bool _busy = false;
    bool _signingOut = false;

    MaterialIcon* _lockIcon;
    QLabel* _title;
    QLabel* _subtitle;
    LockPinDots* _dots;
    QLabel* _errorLabel;
    LockKeypad* _keypad;
    QPushButton* _forgot = nullptr;
    std::unique_ptr<Timer> _shakeTimer;
};
