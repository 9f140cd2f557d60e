#include "screens/settings/two_factor_setup_dialog.h"

#include "core/api_client.h"
#include "core/async.h"
#include "l10n/l.h"
#include "screens/settings/dialog_parts.h"
#include "screens/settings/settings_style.h"
#include "widgets/material_icon.h"
#include "widgets/overlay_host.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TwoFactorSetupDialog::TwoFactorSetupDialog(LocaleProvider& locale, ApiClient& api, QString secret, QString otpauthUrl,
                                           QWidget* parent)
    : LocalisedWidget(locale, parent), api_(api), secret_(std::move(secret)), otpauthUrl_(std::move(otpauthUrl)) {
    setObjectName(QStringLiteral("twoFactorSetupDialog"));
    setMinimumWidth(440);
    setMaximumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    title_ = dialog_parts::title(this);
    layout->addWidget(title_);
    hint_ = new QLabel(this);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    layout->addWidget(hint_);

    auto* keyRow = new QHBoxLayout;
    secretLabel_ = new QLabel(secret_, this);
    secretLabel_->setTextFormat(Qt::PlainText);
    secretLabel_->setObjectName(QStringLiteral("secret"));
    secretLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    secretLabel_->setWordWrap(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    secretLabel_->setFont(mono);
    keyRow->addWidget(secretLabel_, 1);
    copyKey_ = new QToolButton(this);
    copyKey_->setObjectName(QStringLiteral("copyKey"));
    copyKey_->setAutoRaise(true);
    copyKey_->setIcon(MaterialIcon::icon(icons::copy, palette().color(QPalette::WindowText), 20));
    keyRow->addWidget(copyKey_);
    layout->addLayout(keyRow);
    connect(copyKey_, &QToolButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(secret_); });

    copyLink_ = new QPushButton(this);
    copyLink_->setObjectName(QStringLiteral("copyLink"));
    copyLink_->setProperty("flat", true);
    copyLink_->setIcon(MaterialIcon::icon(icons::link, palette().color(QPalette::Link), 20));
    layout->addWidget(copyLink_, 0, Qt::AlignLeft);
    connect(copyLink_, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(otpauthUrl_); });

    codeLabel_ = new QLabel(this);
    codeLabel_->setTextFormat(Qt::PlainText);
    codeLabel_->setProperty("muted", true);
    layout->addWidget(codeLabel_);
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("code"));
    code_->setMaxLength(6);
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addWidget(code_);
    error_ = dialog_parts::errorLine(this);
    layout->addWidget(error_);

    cancel_ = new QPushButton(this);
    enable_ = new QPushButton(this);
    enable_->setObjectName(QStringLiteral("enable"));
    layout->addLayout(dialog_parts::actions(cancel_, enable_));
    connect(cancel_, &QPushButton::clicked, this, [this] { OverlayHost::close(this, false); });
    // The button stays enabled while a code is checked: a second press sends a second request.
    connect(enable_, &QPushButton::clicked, this, [this] { detach(submit()); });
    connect(code_, &QLineEdit::returnPressed, this, [this] { detach(submit()); });
    // Whoever gives the dialog the focus (the overlay does when it opens) gives it to the field.
    setFocusProxy(code_);
    retranslateNow();
}

void TwoFactorSetupDialog::retranslate(const L& l) {
    title_->setText(l.twoFactorEnableTitle());
    hint_->setText(l.twoFactorEnableHint());
    copyKey_->setToolTip(l.twoFactorCopyKey());
    copyLink_->setText(l.twoFactorCopyLink());
    codeLabel_->setText(l.twoFactorCode());
    cancel_->setText(l.twoFactorCancel());
    enable_->setText(l.twoFactorEnable());
    if (wrongCode_) error_->setText(l.twoFactorWrongCode());
}

QCoro::Task<> TwoFactorSetupDialog::submit() {
    QPointer self(this);
    const QString code = code_->text().trimmed();
    auto request = api_.enableTotp(code);
    // Any reason of the request (refused, unreachable, timed out) reads as a wrong code.
    auto outcome = dialog_parts::accepted(std::move(request));
    const bool ok = co_await outcome;
    if (!self) co_return;
    if (ok) {
        OverlayHost::close(this, true);
        co_return;
    }
    wrongCode_ = true;
    error_->setText(texts().twoFactorWrongCode());
    error_->show();
}
