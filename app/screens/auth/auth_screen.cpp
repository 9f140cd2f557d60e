#include "screens/auth/auth_screen.h"

#include "core/api_types.h"
#include "core/async.h"
#include "core/json.h"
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
const QColor kAuthErrorRed = QColor::fromRgba(fixed_palette::danger);

// Whole minutes for a wait of `digits` seconds (an integer in decimal digits, of any size), rounded up.
QString minutesRoundedUp(const std::string& digits) {
    const bool negative = !digits.empty() && digits.front() == '-';
    // Long division by 60 on the digits.
    std::string quotient;
    int remainder = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') continue;
        const int value = remainder * 10 + (ch - '0');
        if (!quotient.empty() || value / 60) quotient += char('0' + value / 60);
        remainder = value % 60;
    }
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

AuthScreen::AuthScreen(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("AuthScreen"));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("authScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    centring->addStretch();
    centring->addWidget(column, 0, Qt::AlignVCenter);
    centring->addStretch();

    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    logo_ = new QLabel(column);
    logo_->setObjectName(QStringLiteral("authLogo"));
    logo_->setFixedSize(72, 72);
    logo_->setScaledContents(true);
    logo_->setPixmap(QPixmap(QStringLiteral(":/auth/logo.png")));
    col->addWidget(logo_, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    title_ = new QLabel(QStringLiteral("QALMORA"), column);
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName(QStringLiteral("authTitle"));
    title_->setAlignment(Qt::AlignCenter);
    setPixelSize(title_, 26, QFont::Bold);
    col->addWidget(title_);
    col->addSpacing(6);

    subtitle_ = new QLabel(column);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setObjectName(QStringLiteral("authSubtitle"));
    subtitle_->setAlignment(Qt::AlignCenter);
    setPixelSize(subtitle_, 16);
    col->addWidget(subtitle_);
    col->addSpacing(20);

    notice_ = new QFrame(column);
    notice_->setObjectName(QStringLiteral("authNotice"));
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(14, 12, 14, 12);
    noticeRow->setSpacing(12);
    noticeIcon_ = new MaterialIcon(icons::lock, 20, notice_);
    noticeRow->addWidget(noticeIcon_, 0, Qt::AlignVCenter);
    noticeText_ = new QLabel(notice_);
    noticeText_->setTextFormat(Qt::PlainText);
    noticeText_->setObjectName(QStringLiteral("authNoticeText"));
    noticeText_->setWordWrap(true);
    setPixelSize(noticeText_, 13);
    noticeRow->addWidget(noticeText_, 1);
    col->addWidget(notice_);
    col->addSpacing(20);

    auto makeField = [&](const char* name) {
        auto* field = new AuthField(column);
        field->setObjectName(QString::fromLatin1(name));
        field->edit()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Input"));
        return field;
    };
    code_ = makeField("code");
    code_->setTextPixelSize(22);
    code_->edit()->setAlignment(Qt::AlignCenter);
    code_->edit()->setMaxLength(6);
    code_->edit()->setInputMethodHints(Qt::ImhPreferNumbers);
    col->addWidget(code_);

    back_ = new QPushButton(column);
    back_->setObjectName(QStringLiteral("authBack"));
    back_->setProperty("flat", true);
    back_->setCursor(Qt::PointingHandCursor);
    connect(back_, &QPushButton::clicked, this, &AuthScreen::leaveCodeStep);
    col->addWidget(back_, 0, Qt::AlignHCenter);

    username_ = makeField("username");
    col->addWidget(username_);
    col->addSpacing(12);
    tag_ = makeField("tag");
    col->addWidget(tag_);
    col->addSpacing(12);
    password_ = makeField("password");
    eye_ = new QToolButton;
    eye_->setObjectName(QStringLiteral("authEye"));
    eye_->setAutoRaise(true);
    eye_->setIconSize(QSize(22, 22));
    eye_->setCursor(Qt::PointingHandCursor);
    eye_->setFocusPolicy(Qt::NoFocus);
    eye_->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 2px; }"));
    connect(eye_, &QToolButton::clicked, this, &AuthScreen::togglePasswordObscured);
    password_->setTrailing(eye_);
    col->addWidget(password_);

    col->addSpacing(12);
    errorLabel_ = new QLabel(column);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setObjectName(QStringLiteral("authError"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    setPixelSize(errorLabel_, 13);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(kAuthErrorRed)));
    col->addWidget(errorLabel_);
    col->addSpacing(12);

    mainButton_ = new QPushButton(column);
    mainButton_->setObjectName(QStringLiteral("authSubmit"));
    mainButton_->setFixedHeight(48);
    mainButton_->setCursor(Qt::PointingHandCursor);
    setPixelSize(mainButton_, 15, QFont::DemiBold);
    spinner_ = new ProgressSpinner(mainButton_);
    spinner_->setFixedSize(18, 18);
    QPalette white = spinner_->palette();
    white.setColor(QPalette::Highlight, Qt::white);
    spinner_->setPalette(white);
    auto* buttonRow = new QHBoxLayout(mainButton_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(spinner_, 0, Qt::AlignCenter);
    connect(mainButton_, &QPushButton::clicked, this, [this] { detach(_submit()); });
    col->addWidget(mainButton_);
    col->addSpacing(8);

    switchLink_ = new QPushButton(column);
    switchLink_->setObjectName(QStringLiteral("authSwitch"));
    switchLink_->setProperty("flat", true);
    switchLink_->setCursor(Qt::PointingHandCursor);
    connect(switchLink_, &QPushButton::clicked, this, &AuthScreen::switchMode);
    col->addWidget(switchLink_, 0, Qt::AlignHCenter);

    // The reason of the last forced sign-out is shown once, by the first sign-in screen after it.
    if (context_.state.forcedLogoutReason) {
        error = *context_.state.forcedLogoutReason;
        context_.state.forcedLogoutReason.reset();
    }

    connect(&context_.theme, &ChangeNotifier::changed, this, &AuthScreen::applyTheme);
    connect(&context_.locale, &ChangeNotifier::changed, this, &AuthScreen::refresh);
    applyTheme();
    refresh();
}

const L& AuthScreen::texts() const {
    if (const L* l = L::of(this)) return *l;
    // Not yet inside the window's language scope (the router builds the screen before it joins the window).
    return lookupL(context_.locale.activeLocale());
}

void AuthScreen::_fieldDecoration(AuthField* field, const QString& label, const QColor& fill, const QColor& labelColor,
                                  const QColor& focusColor) {
    field->setLabel(label);
    field->setColors(fill, labelColor, focusColor, argb(context_.theme.tokens().textPrimary));
}

void AuthScreen::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    const QColor accent = argb(t.accent);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(t.textPrimary))));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(t.textMuted))));
    notice_->setStyleSheet(
        QStringLiteral("QFrame#authNotice { background: %1; border-radius: 14px; }").arg(hexArgb(argb(t.background1))));
    noticeText_->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(t.textMuted))));
    noticeIcon_->setColor(accent);
    QColor dimmed = accent;
    dimmed.setAlphaF(0.6);
    mainButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                              " border-radius: 12px; padding: 0 16px; }"
                                              "QPushButton:hover { background: %2; }"
                                              "QPushButton:disabled { background: %3; }")
                                   .arg(hexArgb(accent), hexArgb(accent.lighter(112)), hexArgb(dimmed)));
    const QString link = QStringLiteral(
                             "QPushButton { background: transparent; color: %1; border: none;"
                             " padding: 8px 12px; }")
                             .arg(hexArgb(accent));
    switchLink_->setStyleSheet(link);
    back_->setStyleSheet(link);
    refresh();
    update();
}

void AuthScreen::refresh() {
    const L& l = texts();
    const ThemeTokens& t = context_.theme.tokens();
    subtitle_->setText(codeStep ? l.authTitleTwoFactor() : registerMode ? l.authTitleRegister() : l.authTitleLogin());
    noticeText_->setText(l.authEncryptionNotice());

    const QColor fill = argb(t.background1), muted = argb(t.textMuted), accent = argb(t.accent);
    _fieldDecoration(code_, l.authCodeLabel(), fill, muted, accent);
    _fieldDecoration(username_, l.authUsernameLabel(), fill, muted, accent);
    _fieldDecoration(tag_, l.authTagLabel(), fill, muted, accent);
    _fieldDecoration(password_, l.authPasswordLabel(), fill, muted, accent);
    back_->setText(l.authBack());

    code_->setVisible(codeStep);
    back_->setVisible(codeStep);
    username_->setVisible(!codeStep);
    tag_->setVisible(!codeStep && !registerMode);
    password_->setVisible(!codeStep);
    password_->edit()->setEchoMode(passwordObscured ? QLineEdit::Password : QLineEdit::Normal);
    eye_->setIcon(MaterialIcon::icon(passwordObscured ? icons::visibilityOff : icons::visibility, muted, 22));

    errorLabel_->setVisible(error.has_value());
    errorLabel_->setText(error.value_or(QString()));

    mainButton_->setEnabled(!busy);
    mainButton_->setText(busy           ? QString()
                         : codeStep     ? l.authConfirm()
                         : registerMode ? l.authRegister()
                                        : l.authLoginButton());
    spinner_->setVisible(busy);

    switchLink_->setVisible(!codeStep);
    switchLink_->setText(registerMode ? l.authSwitchToLogin() : l.authSwitchToRegister());
}

void AuthScreen::switchMode() {
    // Only the form changes: typed values and the error line stay.
    registerMode = !registerMode;
    refresh();
}

void AuthScreen::togglePasswordObscured() {
    passwordObscured = !passwordObscured;
    refresh();
}

void AuthScreen::leaveCodeStep() {
    codeStep = false;
    code_->edit()->clear();
    error.reset();
    refresh();
}

QCoro::Task<> AuthScreen::_submit() {
    QPointer self(this);
    // The language of the moment of the press, even when it changes while the request runs.
    const L& l = texts();
    busy = true;
    error.reset();
    refresh();

    AppState& state = context_.state;
    const QString username = username_->edit()->text().trimmed();
    const QString password = password_->edit()->text();
    // The form may be switched while the request runs; the answer belongs to the form that sent it.
    const bool sentAsRegistration = registerMode;
    std::exception_ptr failure;
    try {
        if (sentAsRegistration) {
            auto task = state.registerUser(username, password);
            co_await task;
        } else {
            std::optional<QString> code;
            if (codeStep) code = code_->edit()->text().trimmed();
            auto task = state.login(username, tag_->edit()->text().trimmed(), password, code);
            co_await task;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure && registerMode != sentAsRegistration) {
        // A refusal of the other form says nothing about this one: neither its line nor its code step.
        failure = nullptr;
    } else if (failure) {
        const Outcome outcome = outcomeOf(l, failure);
        if (outcome.toCodeStep) {
            codeStep = true;
            error.reset();
        } else {
            error = outcome.text;
        }
    }
    busy = false;
    refresh();
    if (codeStep && failure) code_->edit()->setFocus();
}

AuthScreen::Outcome AuthScreen::outcomeOf(const L& l, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        const std::optional<QString> code = json::stringIfPresent(e.body, "error");
        if (e.status == 403 && code == u"banned") {
            const std::optional<QString> reason = json::stringIfPresent(e.body, "reason");
            return {false, reason && !reason->isEmpty() ? l.authBannedReason(*reason) : l.authBanned()};
        }
        if (code == u"totp_required") return {true, {}};
        if (code == u"invalid_totp") return {false, l.authInvalidCode()};
        if (e.status == 429 && code == u"account_locked") {
            const Json* retry = nullptr;
            if (auto it = e.body.find("retryAfterSeconds"); it != e.body.end()) retry = &*it;
            const std::optional<std::string> digits = retry ? json::integerDigits(*retry) : std::nullopt;
            return {false, digits ? l.authLockedMinutes(minutesRoundedUp(*digits)) : l.authLocked()};
        }
        return {false, l.authLoginFailed()};
    } catch (const NetworkError&) {
        return {false, l.authNoConnection()};
    } catch (const std::exception& e) {
        return {false, l.authFailed(QString::fromUtf8(e.what()))};
    } catch (...) {
        return {false, l.authFailed(QString())};
    }
}

void AuthScreen::changeEvent(QEvent* event) {
    // Joining the window brings the language scope the texts come from.
    if (event->type() == QEvent::ParentChange) {
        refresh();
    } else if (event->type() == QEvent::LocaleChange) {
        // The window may announce its new locale before it marks its language scope: read the texts after it.
        QTimer::singleShot(0, this, &AuthScreen::refresh);
    }
    QWidget::changeEvent(event);
}

void AuthScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(context_.theme.tokens().background0));
}
