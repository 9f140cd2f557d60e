#include "screens/settings/two_factor_disable_dialog.h"

#include "core/api_client.h"
#include "core/async.h"
#include "l10n/l.h"
#include "screens/settings/dialog_parts.h"
#include "screens/settings/settings_style.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TwoFactorDisableDialog::TwoFactorDisableDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent)
    : LocalisedWidget(locale, parent), api_(api) {
    setObjectName(QStringLiteral("twoFactorDisableDialog"));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    title_ = dialog_parts::title(this);
    layout->addWidget(title_);
    passwordLabel_ = new QLabel(this);
    passwordLabel_->setTextFormat(Qt::PlainText);
    passwordLabel_->setProperty("muted", true);
    layout->addWidget(passwordLabel_);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    layout->addWidget(password_);
    error_ = dialog_parts::errorLine(this);
    layout->addWidget(error_);

    cancel_ = new QPushButton(this);
    disable_ = new QPushButton(this);
    disable_->setObjectName(QStringLiteral("disable"));
    disable_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; }").arg(settings_style::kDanger.name()));
    layout->addLayout(dialog_parts::actions(cancel_, disable_));
    connect(cancel_, &QPushButton::clicked, this, [this] { OverlayHost::close(this, false); });
    connect(disable_, &QPushButton::clicked, this, [this] { detach(submit()); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { detach(submit()); });
    // Whoever gives the dialog the focus (the overlay does when it opens) gives it to the field.
    setFocusProxy(password_);
    retranslateNow();
}

void TwoFactorDisableDialog::retranslate(const L& l) {
    title_->setText(l.twoFactorDisableTitle());
    passwordLabel_->setText(l.twoFactorPassword());
    cancel_->setText(l.twoFactorCancel());
    disable_->setText(l.twoFactorDisable());
    if (wrongPassword_) error_->setText(l.twoFactorWrongPassword());
}

QCoro::Task<> TwoFactorDisableDialog::submit() {
    QPointer self(this);
    const QString password = password_->text();
    auto request = api_.disableTotp(password);
    auto outcome = dialog_parts::accepted(std::move(request));
    const bool ok = co_await outcome;
    if (!self) co_return;
    if (ok) {
        OverlayHost::close(this, true);
        co_return;
    }
    wrongPassword_ = true;
    error_->setText(texts().twoFactorWrongPassword());
    error_->show();
}
