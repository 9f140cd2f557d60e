/*
 * Builds the sign-in screen as a centred column inside a scroll area and drives it from a few
 * flags: register mode, code step, busy, password hidden, and the error line. _refresh is the one
 * place that turns those flags into texts, visibility and enabled state; theme changes, language
 * changes and every action end in it. A press starts the _submit coroutine, which calls AppState
 * to register or sign in. A failure is then turned by _outcomeOf into either the two-factor code
 * step or a line of text. A forced sign-out reason or a service-ended session recorded in AppState
 * is shown once and cleared there.
 */
#include "screens/auth/auth_screen.h"

#include "core/api_types.h"
#include "core/async.h"
#include "core/json.h"
#include "core/keychain_error.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/auth/auth_field.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/progress_spinner.h"
#include "widgets/ui_helpers.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidth = 400;
constexpr int kAuthMargin = 24;

// Whole minutes for a wait of `digits` seconds (an integer in decimal digits, of any size), rounded up.
QString minutesRoundedUp(const std::string& digits) {
    // A leading minus marks a negative wait; the sign itself is skipped below, like any non-digit.
    const bool negative = !digits.empty() && digits.front() == '-';
    // Long division by 60 on the digits.
    std::string quotient;
    int remainder = 0;
    for (char ch : digits) {
        // A remainder below 60 keeps value at 599 or less, so each quotient digit is 0 to 9 and an
        // int cannot overflow.
        if (ch < '0' || ch > '9') continue;
        const int value = remainder * 10 + (ch - '0');
        // No digit is written until the first non-zero one, so the quotient has no leading zeros.
        // For "125" the quotient is "2" with remainder 5.
        if (!quotient.empty() || value / 60) quotient += char('0' + value / 60);
        remainder = value % 60;
    }
    // Waits under a minute, and an empty string, divide to "0".
    if (quotient.empty()) quotient.push_back('0');
    // Rounding up moves a positive quotient one further and leaves a negative one at its whole part.
    if (remainder && !negative) {
        int i = int(quotient.size()) - 1;
        while (i >= 0 && quotient[std::size_t(i)] == '9') quotient[std::size_t(i--)] = '0';
        if (i < 0)
            quotient.insert(quotient.begin(), '1');
        else
            ++quotient[std::size_t(i)];
    }
    // Without leading zeros, the quotient is zero exactly when it starts with one.
    if (negative && quotient.front() != '0') quotient.insert(quotient.begin(), '-');
    return QString::fromStdString(quotient);
}

}  // namespace

AuthScreen::AuthScreen(AppContext& context, QWidget* parent)
    : LocalisedWidget(context.locale, parent), _context(context) {
    setObjectName(QStringLiteral("AuthScreen"));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("authScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The column only grows downward, so only vertical scrolling is allowed.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the content are transparent, so paintEvent's background shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(kAuthMargin, kAuthMargin, kAuthMargin, kAuthMargin);
    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("authColumn"));
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Equal stretches on both sides centre the column, which is at most 400 wide, within the
    // 24-pixel margins.
    centring->addStretch();
    centring->addWidget(column, 0, Qt::AlignVCenter);
    centring->addStretch();

    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    _logo = new QLabel(column);
    _logo->setObjectName(QStringLiteral("authLogo"));
    _logo->setFixedSize(72, 72);
    _logo->setScaledContents(true);
    _logo->setPixmap(QPixmap(QStringLiteral(":/auth/logo.png")));
    col->addWidget(_logo, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    _title = new QLabel(QStringLiteral("QALMORA"), column);
    _title->setTextFormat(Qt::PlainText);
    _title->setObjectName(QStringLiteral("authTitle"));
    _title->setAlignment(Qt::AlignCenter);
    setPixelSize(_title, 26, QFont::Bold);
    col->addWidget(_title);
    col->addSpacing(6);

    _subtitle = new QLabel(column);
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setObjectName(QStringLiteral("authSubtitle"));
    _subtitle->setAlignment(Qt::AlignCenter);
    setPixelSize(_subtitle, 16);
    col->addWidget(_subtitle);
    col->addSpacing(20);

    _notice = new QFrame(column);
    _notice->setObjectName(QStringLiteral("authNotice"));
    auto* noticeRow = new QHBoxLayout(_notice);
    noticeRow->setContentsMargins(14, 12, 14, 12);
    noticeRow->setSpacing(12);
    _noticeIcon = new MaterialIcon(icons::lock, 20, _notice);
    noticeRow->addWidget(_noticeIcon, 0, Qt::AlignVCenter);
    _noticeText = new QLabel(_notice);
    _noticeText->setTextFormat(Qt::PlainText);
    _noticeText->setObjectName(QStringLiteral("authNoticeText"));
    _noticeText->setWordWrap(true);
    setPixelSize(_noticeText, 13);
    noticeRow->addWidget(_noticeText, 1);
    col->addWidget(_notice);
    col->addSpacing(20);

    auto makeField = [&](const char* name) {
        auto* field = new AuthField(column);
        field->setObjectName(QString::fromLatin1(name));
        field->edit()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Input"));
        return field;
    };
    // The inputs, the error line and the main button, 12 pixels apart: a hidden one (the tag while registering, the
    // form in the code step, an empty error line) takes its gap with it.
    auto* form = new QVBoxLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    col->addLayout(form);
    _code = makeField("code");
    _code->setTextPixelSize(22);
    _code->edit()->setAlignment(Qt::AlignCenter);
    // The code input takes at most six characters; numbers are hinted to input methods but not
    // enforced.
    _code->edit()->setMaxLength(6);
    _code->edit()->setInputMethodHints(Qt::ImhPreferNumbers);
    form->addWidget(_code);

    _back = new QPushButton(column);
    _back->setObjectName(QStringLiteral("authBack"));
    _back->setProperty("flat", true);
    _back->setCursor(Qt::PointingHandCursor);
    connect(_back, &QPushButton::clicked, this, &AuthScreen::_leaveCodeStep);
    form->addWidget(_back, 0, Qt::AlignHCenter);

    _username = makeField("username");
    form->addWidget(_username);
    _tag = makeField("tag");
    form->addWidget(_tag);
    _password = makeField("password");
    _eye = new QToolButton;
    _eye->setObjectName(QStringLiteral("authEye"));
    _eye->setAutoRaise(true);
    _eye->setIconSize(QSize(22, 22));
    _eye->setCursor(Qt::PointingHandCursor);
    // The eye takes no focus, so Tab goes from the password straight on and a click leaves the
    // focus in the password.
    _eye->setFocusPolicy(Qt::NoFocus);
    _eye->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 2px; }"));
    connect(_eye, &QToolButton::clicked, this, &AuthScreen::_togglePasswordObscured);
    _password->setTrailing(_eye);
    form->addWidget(_password);

    _errorLabel = new QLabel(column);
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setObjectName(QStringLiteral("authError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    setPixelSize(_errorLabel, 13);
    _errorLabel->setProperty("error", true);
    form->addWidget(_errorLabel);

    _mainButton = new QPushButton(column);
    _mainButton->setObjectName(QStringLiteral("authSubmit"));
    _mainButton->setFixedHeight(48);
    _mainButton->setCursor(Qt::PointingHandCursor);
    setPixelSize(_mainButton, 15, QFont::DemiBold);
    _spinner = new ProgressSpinner(_mainButton);
    _spinner->setFixedSize(18, 18);
    QPalette white = _spinner->palette();
    // The spinner is drawn in white over the accent-coloured button.
    white.setColor(QPalette::Highlight, argb(fixed_palette::white));
    _spinner->setPalette(white);
    auto* buttonRow = new QHBoxLayout(_mainButton);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(_spinner, 0, Qt::AlignCenter);
    // The press only starts the coroutine and hands it to detach; the button is disabled through
    // _busy while the coroutine runs.
    connect(_mainButton, &QPushButton::clicked, this, [this] { detach(_submit()); });
    form->addWidget(_mainButton);
    col->addSpacing(8);

    _switchLink = new QPushButton(column);
    _switchLink->setObjectName(QStringLiteral("authSwitch"));
    _switchLink->setProperty("flat", true);
    _switchLink->setCursor(Qt::PointingHandCursor);
    connect(_switchLink, &QPushButton::clicked, this, &AuthScreen::_switchMode);
    col->addWidget(_switchLink, 0, Qt::AlignHCenter);

    // The reason of the last forced sign-out is shown once, by the first sign-in screen after it.
    if (_context.state.forcedLogoutReason) {
        // The reason is reset after it is taken, so a later sign-in screen does not show it again.
        _error = *_context.state.forcedLogoutReason;
        _context.state.forcedLogoutReason.reset();
    } else if (_context.state.sessionEndedByService) {
        // A text of this client: read in the language of the window once the screen has joined it.
        _sessionEndedShown = true;
    }
    // The flag is cleared in every case, so a forced reason shown instead uses it up as well.
    _context.state.sessionEndedByService = false;

    connect(&_context.theme, &ChangeNotifier::changed, this, &AuthScreen::_applyTheme);
    // Styling comes first, and _applyTheme already ends in _refresh.
    _applyTheme();
    retranslateNow();
}

void AuthScreen::_fieldDecoration(AuthField* field, const QString& label, const QColor& fill, const QColor& labelColor,
                                  const QColor& focusColor) {
    field->setLabel(label);
    // Typed text always uses the theme's primary text colour, whatever colours the caller passes.
    field->setColors(fill, labelColor, focusColor, argb(_context.theme.tokens().textPrimary));
}

void AuthScreen::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    const QColor accent = argb(t.accent);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(t.textPrimary))));
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(t.textMuted))));
    _notice->setStyleSheet(
        QStringLiteral("QFrame#authNotice { background: %1; border-radius: 14px; }").arg(hexArgb(argb(t.background1))));
    _noticeText->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(t.textMuted))));
    _noticeIcon->setColor(accent);
    QColor dimmed = accent;
    // While busy, the disabled button keeps the accent at 60% opacity.
    dimmed.setAlphaF(0.6);
    _mainButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %4; border: none;"
                                              " border-radius: 12px; padding: 0 16px; }"
                                              "QPushButton:hover { background: %2; }"
                                              "QPushButton:disabled { background: %3; }")
                                   .arg(hexArgb(accent), hexArgb(accent.lighter(112)), hexArgb(dimmed),
                                        hexArgb(_context.theme.colours().onAccent)));
    const QString link = QStringLiteral(
                             "QPushButton { background: transparent; color: %1; border: none;"
                             " padding: 8px 12px; }")
                             .arg(hexArgb(accent));
    // The switch link and the back button share one flat link style in the accent colour.
    _switchLink->setStyleSheet(link);
    _back->setStyleSheet(link);
    _refresh();
    update();
}

void AuthScreen::_refresh() {
    const L& l = texts();
    const ThemeTokens& t = _context.theme.tokens();
    // The code step takes precedence over the mode for the subtitle.
    _subtitle->setText(_codeStep ? l.authTitleTwoFactor() : _registerMode ? l.authTitleRegister() : l.authTitleLogin());
    _noticeText->setText(l.authEncryptionNotice());

    const QColor fill = argb(t.background1), muted = argb(t.textMuted), accent = argb(t.accent);
    _fieldDecoration(_code, l.authCodeLabel(), fill, muted, accent);
    _fieldDecoration(_username, l.authUsernameLabel(), fill, muted, accent);
    _fieldDecoration(_tag, l.authTagLabel(), fill, muted, accent);
    _fieldDecoration(_password, l.authPasswordLabel(), fill, muted, accent);
    _back->setText(l.authBack());

    _code->setVisible(_codeStep);
    _back->setVisible(_codeStep);
    _username->setVisible(!_codeStep);
    // The tag is asked only when signing in, and no input but the code is shown in the code step.
    _tag->setVisible(!_codeStep && !_registerMode);
    _password->setVisible(!_codeStep);
    _password->edit()->setEchoMode(_passwordObscured ? QLineEdit::Password : QLineEdit::Normal);
    _eye->setIcon(MaterialIcon::icon(_passwordObscured ? icons::visibilityOff : icons::visibility, muted, 22));

    // The session-ended text is read again on each refresh, in the current language.
    if (_sessionEndedShown) _error = texts().authSessionEnded();
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));

    _mainButton->setEnabled(!_busy);
    // While busy the button has no text, so only the spinner shows.
    _mainButton->setText(_busy           ? QString()
                         : _codeStep     ? l.authConfirm()
                         : _registerMode ? l.authRegister()
                                         : l.authLoginButton());
    _spinner->setVisible(_busy);

    // The code step is left only through the back button, so the switch link is hidden there.
    _switchLink->setVisible(!_codeStep);
    _switchLink->setText(_registerMode ? l.authSwitchToLogin() : l.authSwitchToRegister());
}

void AuthScreen::_switchMode() {
    // Only the form changes: typed values and the error line stay.
    _registerMode = !_registerMode;
    _refresh();
}

void AuthScreen::_togglePasswordObscured() {
    _passwordObscured = !_passwordObscured;
    _refresh();
}

void AuthScreen::_leaveCodeStep() {
    _codeStep = false;
    // The typed code is dropped, so returning to the code step starts empty; username and password
    // stay.
    _code->edit()->clear();
    _error.reset();
    _sessionEndedShown = false;
    _refresh();
}

QCoro::Task<> AuthScreen::_submit() {
    // The screen may be destroyed while the request is awaited; the pointer tells whether members
    // may still be used afterwards.
    QPointer self(this);
    // The language of the moment of the press, even when it changes while the request runs.
    const L& l = texts();
    // Busy disables the button, so the same screen cannot send a second request at once.
    _busy = true;
    _error.reset();
    _sessionEndedShown = false;
    _refresh();

    AppState& state = _context.state;
    // The username is trimmed and the password is sent exactly as typed.
    const QString username = _username->edit()->text().trimmed();
    const QString password = _password->edit()->text();
    // The form may be switched while the request runs; the answer belongs to the form that sent it.
    const bool sentAsRegistration = _registerMode;
    std::exception_ptr failure;
    try {
        if (sentAsRegistration) {
            // Registration sends no tag and no code.
            auto task = state.registerUser(username, password);
            co_await task;
        } else {
            std::optional<QString> code;
            // A code goes with the sign-in only in the code step, trimmed.
            if (_codeStep) code = _code->edit()->text().trimmed();
            auto task = state.login(username, _tag->edit()->text().trimmed(), password, code);
            co_await task;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // After either await the screen may be gone, so nothing else is touched.
    if (!self) co_return;
    // When the mode was switched while the request ran, the failure is dropped: no line is shown
    // and no code step is entered, but busy is still cleared.
    if (failure && _registerMode != sentAsRegistration) {
        // A refusal of the other form says nothing about this one: neither its line nor its code step.
        failure = nullptr;
    } else if (failure) {
        const Outcome outcome = _outcomeOf(l, failure);
        if (outcome.toCodeStep) {
            // Entering the code step clears the line, since the code prompt replaces it.
            _codeStep = true;
            _error.reset();
        } else {
            _error = outcome.text;
        }
    }
    _busy = false;
    _refresh();
    // Focus moves to the code after a failure in the code step, whether it just began or the code
    // was refused.
    if (_codeStep && failure) _code->edit()->setFocus();
}

AuthScreen::Outcome AuthScreen::_outcomeOf(const L& l, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        const std::optional<QString> code = json::stringIfPresent(e.body, "error");
        // A ban with a non-empty reason quotes it; an empty or missing reason gives the plain
        // banned text.
        if (e.status == 403 && code == u"banned") {
            const std::optional<QString> reason = json::stringIfPresent(e.body, "reason");
            return {false, reason && !reason->isEmpty() ? l.authBannedReason(*reason) : l.authBanned()};
        }
        // The code step is chosen by the error code alone, whatever the status.
        if (code == u"totp_required") return {true, {}};
        if (code == u"invalid_totp") return {false, l.authInvalidCode()};
        if (e.status == 429 && code == u"account_locked") {
            const Json* retry = nullptr;
            // The lock time is used only when retryAfterSeconds is present and json::integerDigits
            // gives its digits; otherwise the text gives no time.
            if (auto it = e.body.find("retryAfterSeconds"); it != e.body.end()) retry = &*it;
            const std::optional<std::string> digits = retry ? json::integerDigits(*retry) : std::nullopt;
            return {false, digits ? l.authLockedMinutes(minutesRoundedUp(*digits)) : l.authLocked()};
        }
        // Any other refusal of the service gives the generic failure line.
        return {false, l.authLoginFailed()};
    } catch (const NetworkError&) {
        return {false, l.authNoConnection()};
    } catch (const KeychainUnavailable&) {
        // The store's own text is for developers; the user is told what the computer lacks.
        return {false, l.authFailed(l.authKeychainNeeded())};
    } catch (const std::exception& e) {
        // Any other standard exception shows its what() text, read as UTF-8, inside the failure
        // line.
        return {false, l.authFailed(QString::fromUtf8(e.what()))};
    } catch (...) {
        return {false, l.authFailed(QString())};
    }
}

void AuthScreen::retranslate(const L&) {
    // _refresh reads texts() itself, so the argument is not needed.
    _refresh();
}

void AuthScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The screen paints its own background, since the scroll area and its content are transparent.
    p.fillRect(rect(), argb(_context.theme.tokens().background0));
}
