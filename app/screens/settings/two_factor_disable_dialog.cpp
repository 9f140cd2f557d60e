#include "screens/settings/two_factor_disable_dialog.h"

#include "core/api_client.h"
#include "core/async.h"
#include "l10n/l.h"
#include "screens/settings/settings_style.h"
#include "theme/theme_provider.h"
#include "widgets/form_dialog.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

TwoFactorDisableDialog::TwoFactorDisableDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent)
    : FormDialog(locale, 12, parent), _api(api) {
    setObjectName(QStringLiteral("twoFactorDisableDialog"));
    setMinimumWidth(400);
    title()->setWordWrap(true);
    _passwordLabel = form_dialog::plainLabel({}, this);
    _passwordLabel->setProperty("muted", true);
    addRow(_passwordLabel);
    _password = new QLineEdit(this);
    _password->setObjectName(QStringLiteral("password"));
    _password->setEchoMode(QLineEdit::Password);
    addRow(_password);
    _error = form_dialog::errorLine(this);
    QFont small = _error->font();
    small.setPixelSize(12);
    _error->setFont(small);
    addRow(_error);

    _cancel = addCancel();
    _disable = addAction();
    _disable->setObjectName(QStringLiteral("disable"));
    _disable->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; }")
            .arg(settings_style::kDanger.name(), ThemeProvider::textOn(settings_style::kDanger).name()));
    connect(_disable, &QPushButton::clicked, this, [this] { detach(submit()); });
    connect(_password, &QLineEdit::returnPressed, this, [this] { detach(submit()); });
    // Whoever gives the dialog the focus (the overlay does when it opens) gives it to the field.
    setFocusProxy(_password);
    retranslateNow();
}

void TwoFactorDisableDialog::retranslate(const L& l) {
    title()->setText(l.twoFactorDisableTitle());
    _passwordLabel->setText(l.twoFactorPassword());
    _cancel->setText(l.twoFactorCancel());
    _disable->setText(l.twoFactorDisable());
    if (_wrongPassword) _error->setText(l.twoFactorWrongPassword());
}

QCoro::Task<> TwoFactorDisableDialog::submit() {
    QPointer self(this);
    const QString password = _password->text();
    auto request = _api.disableTotp(password);
    auto outcome = form_dialog::accepted(std::move(request));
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
