#include "screens/lock/lock_screen.h"

#include "core/app_lock.h"
#include "core/async.h"
#include "core/secure_storage.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/lock/lock_keypad.h"
#include "screens/lock/lock_pin_dots.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/ui_helpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kLockColumnWidth = 380;
constexpr qreal kShakeOffset = 8;

}  // namespace

LockScreen::LockScreen(AppContext& context, bool setupMode, std::function<void()> onDone, QWidget* parent)
    : LocalisedWidget(context.locale, parent),
      setupMode(setupMode),
      _context(context),
      _onDone(std::move(onDone)),
      _shakeTimer(context.state.clock().createTimer()) {
    setObjectName(QStringLiteral("LockScreen"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(this);
    column->setMaximumWidth(kLockColumnWidth);
    outer->addWidget(column, 0, Qt::AlignCenter);

    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The larger gaps give way in the smallest window, so the dots, the pad and the button keep their size.
    const auto gap = [col](int height) {
        col->addSpacerItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Preferred));
    };

    _lockIcon = new MaterialIcon(icons::lock, 48, column);
    _lockIcon->setObjectName(QStringLiteral("lockIcon"));
    col->addWidget(_lockIcon, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    _title = new QLabel(column);
    _title->setObjectName(QStringLiteral("lockTitle"));
    _title->setAlignment(Qt::AlignCenter);
    setPixelSize(_title, 24, QFont::Bold);
    col->addWidget(_title);
    col->addSpacing(8);

    _subtitle = new QLabel(column);
    _subtitle->setObjectName(QStringLiteral("lockSubtitle"));
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    setPixelSize(_subtitle, 13);
    col->addWidget(_subtitle);
    gap(28);

    _dots = new LockPinDots(column);
    col->addWidget(_dots, 0, Qt::AlignHCenter);
    col->addSpacing(12);

    _errorLabel = new QLabel(column);
    _errorLabel->setObjectName(QStringLiteral("lockError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    setPixelSize(_errorLabel, 13);
    _errorLabel->setProperty("error", true);
    // The line keeps its height while empty, so the pad does not jump when an error comes and goes.
    _errorLabel->setFixedHeight(_errorLabel->fontMetrics().height() + 4);
    col->addWidget(_errorLabel);
    gap(20);

    _keypad = new LockKeypad(column);
    _keypad->onDigit = [this](const QString& digit) { _onDigit(digit); };
    _keypad->onBackspace = [this] { _backspace(); };
    col->addWidget(_keypad, 0, Qt::AlignHCenter);

    if (!setupMode) {
        gap(16);
        _forgot = new QPushButton(column);
        _forgot->setObjectName(QStringLiteral("lockForgot"));
        _forgot->setCursor(Qt::PointingHandCursor);
        _forgot->setFocusPolicy(Qt::NoFocus);
        connect(_forgot, &QPushButton::clicked, this, [this] { detach(_confirmForgotPin()); });
        col->addWidget(_forgot, 0, Qt::AlignHCenter);
    }

    // The pad has no control that leaves it, and Escape is none either: its creator removes it once it is done.
    setProperty(Navigator::kLeftOnlyByFinishing, true);

    connect(&_context.theme, &ChangeNotifier::changed, this, &LockScreen::_applyTheme);
    _applyTheme();
    retranslateNow();
}

LockScreen::~LockScreen() = default;

bool LockScreen::_isMounted() const {
    const QWidget* parent = parentWidget();
    if (!parent || !parent->layout()) return true;
    return parent->layout()->indexOf(this) >= 0;
}

void LockScreen::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    _lockIcon->setColor(argb(t.accent));
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(argb(t.textPrimary).name()));
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(argb(t.textMuted).name()));
    _dots->setColors(argb(t.accent), argb(t.textMuted));
    _keypad->setColors(argb(t.textPrimary), argb(t.background2));
    if (_forgot)
        _forgot->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 8px 12px; }")
                .arg(argb(t.textMuted).name()));
    _refresh();
    update();
}

void LockScreen::_refresh() {
    const L& l = texts();
    _title->setText(!setupMode ? l.lockEnterPin() : _stage == _Stage::enter ? l.lockSetPin() : l.lockRepeatPin());
    _subtitle->setText(setupMode ? l.lockSetupHint() : l.lockLocked());
    _dots->setFilled(int(_pin.size()));
    _dots->shiftTo(_shake ? kShakeOffset : 0);
    _errorLabel->setText(_error.value_or(QString()));
    _keypad->setEnabled(!_busy && !_signingOut);
    if (_forgot) {
        _forgot->setText(l.lockForgotPin());
        _forgot->setEnabled(!_signingOut);
    }
}

void LockScreen::_onDigit(const QString& digit) {
    if (_busy || _pin.size() >= kPinLength) return;
    _pin += digit;
    _error.reset();
    _refresh();
    if (_pin.size() == kPinLength) detach(_submit());
}

void LockScreen::_backspace() {
    // The error line stays until the next digit.
    if (_pin.isEmpty()) return;
    _pin.chop(1);
    _refresh();
}

void LockScreen::_startShake() {
    _shake = true;
    _shakeTimer->start(std::chrono::milliseconds(kShakeMs), false, [this] {
        if (!_isMounted()) return;
        _shake = false;
        _refresh();
    });
}

QCoro::Task<> LockScreen::_submit() {
    QPointer self(this);
    if (!setupMode) {
        _busy = true;
        _refresh();
        auto check = AppLock::verify(_pin);
        std::optional<bool> matches;
        try {
            matches = co_await check;
        } catch (...) {
            // The store could not be read: said so on the pad, and the same PIN can be tried again.
        }
        if (!self || !_isMounted()) co_return;
        std::optional<bool> pinStored;
        if (matches == false) {
            // No PIN matches when none is stored: then there is nothing to ask for, rather than a wrong PIN.
            try {
                auto stored = AppLock::isPinStored();
                pinStored = co_await stored;
            } catch (...) {
                matches.reset();
            }
            if (!self || !_isMounted()) co_return;
        }
        if (matches == true || pinStored == false) {
            // Busy for good, digits kept: the creator takes the page away.
            _onDone();
            co_return;
        }
        _error = matches ? texts().lockWrongPin() : texts().lockStoreUnreadable();
        _pin.clear();
        _busy = false;
        _startShake();
        _refresh();
        co_return;
    }
    if (_stage == _Stage::enter) {
        _firstPin = _pin;
        _pin.clear();
        _stage = _Stage::confirm;
        _refresh();
        co_return;
    }
    if (_pin == _firstPin) {
        _busy = true;
        _refresh();
        auto store = AppLock::setPin(_pin);
        bool stored = true;
        try {
            co_await store;
        } catch (...) {
            stored = false;
        }
        if (!self || !_isMounted()) co_return;
        if (stored) {
            _onDone();
            co_return;
        }
        // Not stored: the pad says so and takes the new PIN again from its first entry.
        _busy = false;
        _startSetUpAgain(texts().lockStoreUnreadable());
        co_return;
    }
    _startSetUpAgain(texts().lockMismatch());
}

void LockScreen::_startSetUpAgain(const QString& why) {
    _error = why;
    _pin.clear();
    _firstPin.reset();
    _stage = _Stage::enter;
    _startShake();
    _refresh();
}

QWidget* LockScreen::_buildForgotDialog(const L& l) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("lockForgotDialog"));
    content->setMaximumWidth(420);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    auto* title = new QLabel(l.lockForgotTitle(), content);
    title->setObjectName(QStringLiteral("lockForgotTitle"));
    setPixelSize(title, 20, QFont::DemiBold);
    col->addWidget(title);
    auto* body = new QLabel(l.lockForgotBody(), content);
    body->setObjectName(QStringLiteral("lockForgotBody"));
    body->setWordWrap(true);
    body->setProperty("muted", true);
    col->addWidget(body);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    const QString flat = QStringLiteral(
        "QPushButton { background: transparent; color: %1; border: none;"
        " padding: 8px 12px; }");
    auto* cancel = new QPushButton(l.lockCancel(), content);
    cancel->setObjectName(QStringLiteral("lockCancel"));
    cancel->setStyleSheet(flat.arg(argb(_context.theme.tokens().accent).name()));
    connect(cancel, &QPushButton::clicked, content, [content] { OverlayHost::close(content, false); });
    actions->addWidget(cancel);
    auto* logOut = new QPushButton(l.lockLogOutDevice(), content);
    logOut->setObjectName(QStringLiteral("lockLogOutDevice"));
    logOut->setStyleSheet(flat.arg(hexArgb(_context.theme.colours().error)));
    connect(logOut, &QPushButton::clicked, content, [content] { OverlayHost::close(content, true); });
    actions->addWidget(logOut);
    col->addLayout(actions);
    return content;
}

QCoro::Task<> LockScreen::_confirmForgotPin() {
    QPointer self(this);
    auto dialog = OverlayHost::of(this)->showDialog(_buildForgotDialog(texts()));
    const QVariant answer = co_await dialog;
    // Cancel, a tap beside the dialog or Escape: nothing happens.
    if (!self || !_isMounted() || answer != QVariant(true)) co_return;

    AppState& state = _context.state;
    // The PIN cannot be recovered: this device gives up its lock, its keys and its session. The store is empty
    // before the sign-out runs, so no request goes to the service. A step that fails does not stop the ones after
    // it: the user always ends signed out, and the sign-in screen says when the device could not be wiped.
    _signingOut = true;
    _refresh();
    bool wiped = true;
    try {
        auto removePin = AppLock::disable();
        co_await removePin;
    } catch (...) {
        wiped = false;
    }
    try {
        auto wipe = SecureStorage::deleteAll();
        co_await wipe;
    } catch (...) {
        wiped = false;
    }
    if (!self || !_isMounted()) co_return;
    if (!wiped) state.forcedLogoutReason = texts().lockWipeFailed();
    try {
        auto signOut = state.logout();
        co_await signOut;
    } catch (...) {
        // Signed out locally all the same; a second wipe that fails is already said above or below.
        if (self && wiped) state.forcedLogoutReason = texts().lockWipeFailed();
    }
    if (!self || !_isMounted()) co_return;
    _onDone();
}

void LockScreen::retranslate(const L&) {
    _refresh();
}

void LockScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(_context.theme.tokens().background0));
}
