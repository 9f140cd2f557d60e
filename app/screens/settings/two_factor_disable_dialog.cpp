/*
 * Builds the password variant of the two-factor dialog: a muted label and a masked field, then the
 * shared error line and actions, with the confirm button styled as danger. The request sends the
 * field's text to disableTotp as typed. A refusal is shown as a wrong password.
 */
#include "screens/settings/two_factor_disable_dialog.h"

#include "core/api_client.h"
#include "l10n/l.h"
#include "theme/theme_provider.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TwoFactorDisableDialog::TwoFactorDisableDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent)
    : TwoFactorDialog(locale, api, parent) {
    setObjectName(QStringLiteral("twoFactorDisableDialog"));
    setMinimumWidth(400);
    _passwordLabel = form_dialog::plainLabel({}, this);
    _passwordLabel->setProperty("muted", true);
    addRow(_passwordLabel);
    _password = new QLineEdit(this);
    _password->setObjectName(QStringLiteral("password"));
    _password->setEchoMode(QLineEdit::Password);
    addRow(_password);
    _disable = _finish(_password, QStringLiteral("disable"));
    _disable->setProperty("danger", QStringLiteral("filled"));
    // This runs after _finish, so the base class's error line and Cancel and the disable button
    // exist when retranslate sets their texts.
    retranslateNow();
}

void TwoFactorDisableDialog::retranslate(const L& l) {
    TwoFactorDialog::retranslate(l);
    title()->setText(l.twoFactorDisableTitle());
    _passwordLabel->setText(l.twoFactorPassword());
    _disable->setText(l.twoFactorDisable());
}

QCoro::Task<ApiResponse> TwoFactorDisableDialog::_send(ApiClient& api) {
    return api.disableTotp(_password->text());
}

QString TwoFactorDisableDialog::_refusal(const L& l) const {
    return l.twoFactorWrongPassword();
}
