#include "screens/settings/two_factor_disable_dialog.h"

#include "core/api_client.h"
#include "core/async.h"
#include "l10n/l.h"
#include "screens/settings/dialog_parts.h"
#include "theme/theme_provider.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TwoFactorDisableDialog::TwoFactorDisableDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent)
    : LocalisedWidget(locale, parent), _api(api) {
    setObjectName(QStringLiteral("twoFactorDisableDialog"));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    _title = dialog_parts::title(this);
    layout->addWidget(_title);
    _passwordLabel = new QLabel(this);
    _passwordLabel->setTextFormat(Qt::PlainText);
    _passwordLabel->setProperty("muted", true);
    layout->addWidget(_passwordLabel);
    _password = new QLineEdit(this);
    _password->setObjectName(QStringLiteral("password"));
    _password->setEchoMode(QLineEdit::Password);
    layout->addWidget(_password);
    _error = dialog_parts::errorLine(this);
    layout->addWidget(_error);

    _cancel = new QPushButton(this);
    _disable = new QPushButton(this);
    _disable->setObjectName(QStringLiteral("disable"));
    _disable->setProperty("danger", QStringLiteral("filled"));
    layout->addLayout(dialog_parts::actions(_cancel, _disable));
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayHost::close(this, false); });
    connect(_disable, &QPushButton::clicked, this, [this] { detach(submit()); });
    connect(_password, &QLineEdit::returnPressed, this, [this] { detach(submit()); });
    // Whoever gives the dialog the focus (the overlay does when it opens) gives it to the field.
    setFocusProxy(_password);
    retranslateNow();
}

void TwoFactorDisableDialog::retranslate(const L& l) {
    _title->setText(l.twoFactorDisableTitle());
    _passwordLabel->setText(l.twoFactorPassword());
    _cancel->setText(l.twoFactorCancel());
    _disable->setText(l.twoFactorDisable());
    if (_wrongPassword) _error->setText(l.twoFactorWrongPassword());
}

QCoro::Task<> TwoFactorDisableDialog::submit() {
    QPointer self(this);
    const QString password = _password->text();
    auto request = _api.disableTotp(password);
    auto outcome = dialog_parts::accepted(std::move(request));
    const bool ok = co_await outcome;
    if (!self) co_return;
    if (ok) {
        OverlayHost::close(this, true);
        co_return;
    }
    _wrongPassword = true;
    _error->setText(texts().twoFactorWrongPassword());
    _error->show();
}
