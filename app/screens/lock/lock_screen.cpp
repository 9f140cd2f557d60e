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
const QColor kLockRed = QColor::fromRgba(fixed_palette::danger);

}  // namespace

LockScreen::LockScreen(AppContext& context, bool setupMode, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent),
      setupMode(setupMode),
      context_(context),
      onDone(std::move(onDone)),
      shakeTimer_(context.state.clock().createTimer()) {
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

    lockIcon_ = new MaterialIcon(icons::lock, 48, column);
    lockIcon_->setObjectName(QStringLiteral("lockIcon"));
    col->addWidget(lockIcon_, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    title_ = new QLabel(column);
    title_->setObjectName(QStringLiteral("lockTitle"));
    title_->setAlignment(Qt::AlignCenter);
    setPixelSize(title_, 24, QFont::Bold);
    col->addWidget(title_);
    col->addSpacing(8);

    subtitle_ = new QLabel(column);
    subtitle_->setObjectName(QStringLiteral("lockSubtitle"));
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    setPixelSize(subtitle_, 13);
    col->addWidget(subtitle_);
    gap(28);

    dots_ = new LockPinDots(column);
    col->addWidget(dots_, 0, Qt::AlignHCenter);
    col->addSpacing(12);

    errorLabel_ = new QLabel(column);
    errorLabel_->setObjectName(QStringLiteral("lockError"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    setPixelSize(errorLabel_, 13);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(kLockRed.name()));
    // The line keeps its height while empty, so the pad does not jump when an error comes and goes.
    errorLabel_->setFixedHeight(errorLabel_->fontMetrics().height() + 4);
    col->addWidget(errorLabel_);
    gap(20);

    keypad_ = new LockKeypad(column);
    keypad_->onDigit = [this](const QString& digit) { _onDigit(digit); };
    keypad_->onBackspace = [this] { _backspace(); };
    col->addWidget(keypad_, 0, Qt::AlignHCenter);

    if (!setupMode) {
        gap(16);
        forgot_ = new QPushButton(column);
        forgot_->setObjectName(QStringLiteral("lockForgot"));
        forgot_->setCursor(Qt::PointingHandCursor);
        forgot_->setFocusPolicy(Qt::NoFocus);
        connect(forgot_, &QPushButton::clicked, this, [this] { detach(_confirmForgotPin()); });
        col->addWidget(forgot_, 0, Qt::AlignHCenter);
    }

    // The set-up step after the forgotten-PIN sign-out is left only by finishing it: the device has no PIN by then.
    setProperty(Navigator::kLeftOnlyByFinishing, setupMode && !context_.state.currentUser);

    connect(&context_.theme, &ChangeNotifier::changed, this, &LockScreen::applyTheme);
    connect(&context_.locale, &ChangeNotifier::changed, this, &LockScreen::refresh);
    applyTheme();
}

LockScreen::~LockScreen() = default;

const L& LockScreen::texts() const {
    if (const L* l = L::of(this)) return *l;
    return lookupL(context_.locale.activeLocale());
}

bool LockScreen::isMounted() const {
    const QWidget* parent = parentWidget();
    if (!parent || !parent->layout()) return true;
    return parent->layout()->indexOf(this) >= 0;
}

void LockScreen::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    lockIcon_->setColor(argb(t.accent));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(argb(t.textPrimary).name()));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(argb(t.textMuted).name()));
    dots_->setColors(argb(t.accent), argb(t.textMuted));
    keypad_->setColors(argb(t.textPrimary), argb(t.background2));
    if (forgot_)
        forgot_->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 8px 12px; }")
                .arg(argb(t.textMuted).name()));
    refresh();
    update();
}

void LockScreen::refresh() {
    const L& l = texts();
    title_->setText(!setupMode ? l.lockEnterPin() : stage == _Stage::enter ? l.lockSetPin() : l.lockRepeatPin());
    subtitle_->setText(setupMode ? l.lockSetupHint() : l.lockLocked());
    dots_->setFilled(int(pin.size()));
    dots_->shiftTo(shake ? kShakeOffset : 0);
    errorLabel_->setText(error.value_or(QString()));
    keypad_->setEnabled(!busy && !signingOut_);
    if (forgot_) {
        forgot_->setText(l.lockForgotPin());
        forgot_->setEnabled(!signingOut_);
    }
}

void LockScreen::_onDigit(const QString& digit) {
    if (busy || pin.size() >= kPinLength) return;
    pin += digit;
    error.reset();
    refresh();
    if (pin.size() == kPinLength) detach(_submit());
}

void LockScreen::_backspace() {
    // The error line stays until the next digit.
    if (pin.isEmpty()) return;
    pin.chop(1);
    refresh();
}

void LockScreen::startShake() {
    shake = true;
    shakeTimer_->start(std::chrono::milliseconds(kShakeMs), false, [this] {
        if (!isMounted()) return;
        shake = false;
        refresh();
    });
}

QCoro::Task<> LockScreen::_submit() {
    QPointer self(this);
    if (!setupMode) {
        busy = true;
        refresh();
        auto check = AppLock::verify(pin);
        std::optional<bool> matches;
        try {
            matches = co_await check;
        } catch (...) {
            // The store could not be read: said so on the pad, and the same PIN can be tried again.
        }
        if (!self || !isMounted()) co_return;
        if (matches == true) {
            // Busy for good, digits kept: the creator takes the page away.
            onDone();
            co_return;
        }
        error = matches ? texts().lockWrongPin() : texts().lockStoreUnreadable();
        pin.clear();
        busy = false;
        startShake();
        refresh();
        co_return;
    }
    if (stage == _Stage::enter) {
        firstPin = pin;
        pin.clear();
        stage = _Stage::confirm;
        refresh();
        co_return;
    }
    if (pin == firstPin) {
        busy = true;
        refresh();
        auto store = AppLock::setPin(pin);
        bool stored = true;
        try {
            co_await store;
        } catch (...) {
            stored = false;
        }
        if (!self || !isMounted()) co_return;
        if (stored) {
            onDone();
            co_return;
        }
        // Not stored: the pad says so and takes the new PIN again from its first entry.
        busy = false;
        startSetUpAgain(texts().lockStoreUnreadable());
        co_return;
    }
    startSetUpAgain(texts().lockMismatch());
}

void LockScreen::startSetUpAgain(const QString& why) {
    error = why;
    pin.clear();
    firstPin.reset();
    stage = _Stage::enter;
    startShake();
    refresh();
}

QWidget* LockScreen::buildForgotDialog(const L& l) {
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
    cancel->setStyleSheet(flat.arg(argb(context_.theme.tokens().accent).name()));
    connect(cancel, &QPushButton::clicked, content, [content] { OverlayHost::close(content, false); });
    actions->addWidget(cancel);
    auto* logOut = new QPushButton(l.lockLogOutDevice(), content);
    logOut->setObjectName(QStringLiteral("lockLogOutDevice"));
    logOut->setStyleSheet(flat.arg(kLockRed.name()));
    connect(logOut, &QPushButton::clicked, content, [content] { OverlayHost::close(content, true); });
    actions->addWidget(logOut);
    col->addLayout(actions);
    return content;
}

QCoro::Task<> LockScreen::_confirmForgotPin() {
    QPointer self(this);
    auto dialog = OverlayHost::of(this)->showDialog(buildForgotDialog(texts()));
    const QVariant answer = co_await dialog;
    // Cancel, a tap beside the dialog or Escape: nothing happens.
    if (!self || !isMounted() || answer != QVariant(true)) co_return;

    AppState& state = context_.state;
    // The PIN cannot be recovered: this device gives up its lock, its keys and its session. The store is empty
    // before the sign-out runs, so no request goes to the service. A step that fails does not stop the ones after
    // it: the user always ends signed out, and the sign-in screen says when the device could not be wiped.
    signingOut_ = true;
    refresh();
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
    if (!self || !isMounted()) co_return;
    if (!wiped) state.forcedLogoutReason = texts().lockWipeFailed();
    try {
        auto signOut = state.logout();
        co_await signOut;
    } catch (...) {
        // Signed out locally all the same; a second wipe that fails is already said above or below.
        if (self && wiped) state.forcedLogoutReason = texts().lockWipeFailed();
    }
    if (!self || !isMounted()) co_return;
    onDone();
}

void LockScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        refresh();
    } else if (event->type() == QEvent::LocaleChange) {
        // The window may announce its new locale before it marks its language scope: read the texts after it.
        QTimer::singleShot(0, this, &LockScreen::refresh);
    }
    QWidget::changeEvent(event);
}

void LockScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(context_.theme.tokens().background0));
}
