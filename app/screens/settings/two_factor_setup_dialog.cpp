/*
 * Builds the enrolment variant of the two-factor dialog from a secret and an otpauth link given by
 * the caller. The secret is shown in a selectable fixed-width label with a copy button. The link
 * is never displayed, only copied by its button. A code field of at most six characters feeds
 * enableTotp. The shared error line and actions are added last through _finish, and texts are set
 * by retranslate once everything exists.
 */
#include "screens/settings/two_factor_setup_dialog.h"

#include "core/api_client.h"
#include "l10n/l.h"
#include "widgets/material_icon.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TwoFactorSetupDialog::TwoFactorSetupDialog(LocaleProvider& locale, ApiClient& api, QString secret, QString otpauthUrl,
                                           QWidget* parent)
    : TwoFactorDialog(locale, api, parent), _secret(std::move(secret)), _otpauthUrl(std::move(otpauthUrl)) {
    setObjectName(QStringLiteral("twoFactorSetupDialog"));
    setMinimumWidth(440);
    setMaximumWidth(520);
    _hint = form_dialog::plainLabel({}, this);
    _hint->setWordWrap(true);
    addRow(_hint);

    auto* keyRow = new QHBoxLayout;
    // The secret is set here and retranslate never touches it, so it stays exactly as given.
    _secretLabel = form_dialog::plainLabel(_secret, this);
    _secretLabel->setObjectName(QStringLiteral("secret"));
    _secretLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _secretLabel->setWordWrap(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    _secretLabel->setFont(mono);
    keyRow->addWidget(_secretLabel, 1);
    _copyKey = new QToolButton(this);
    _copyKey->setObjectName(QStringLiteral("copyKey"));
    _copyKey->setAutoRaise(true);
    // Both icon colours are read from the palette once, at construction.
    _copyKey->setIcon(MaterialIcon::icon(icons::copy, palette().color(QPalette::WindowText), 20));
    keyRow->addWidget(_copyKey);
    addRow(keyRow);
    // The stored secret is copied, not the label's text.
    connect(_copyKey, &QToolButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(_secret); });

    _copyLink = new QPushButton(this);
    _copyLink->setObjectName(QStringLiteral("copyLink"));
    _copyLink->setProperty("flat", true);
    _copyLink->setIcon(MaterialIcon::icon(icons::link, palette().color(QPalette::Link), 20));
    addRow(_copyLink, 0, Qt::AlignLeft);
    // The link goes to the clipboard without ever being shown in the dialog.
    connect(_copyLink, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(_otpauthUrl); });

    _codeLabel = form_dialog::plainLabel({}, this);
    _codeLabel->setProperty("muted", true);
    addRow(_codeLabel);
    _code = new QLineEdit(this);
    _code->setObjectName(QStringLiteral("code"));
    // The digits hint only guides input methods and does not reject other characters. The length
    // limit does apply.
    _code->setMaxLength(6);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    addRow(_code);
    _enable = _finish(_code, QStringLiteral("enable"));
    retranslateNow();
}

void TwoFactorSetupDialog::retranslate(const L& l) {
    TwoFactorDialog::retranslate(l);
    title()->setText(l.twoFactorEnableTitle());
    _hint->setText(l.twoFactorEnableHint());
    _copyKey->setToolTip(l.twoFactorCopyKey());
    _copyLink->setText(l.twoFactorCopyLink());
    _codeLabel->setText(l.twoFactorCode());
    _enable->setText(l.twoFactorEnable());
}

QCoro::Task<ApiResponse> TwoFactorSetupDialog::_send(ApiClient& api) {
    // Whitespace around the code is trimmed before sending, e.g. " 123456 " goes as "123456".
    return api.enableTotp(_code->text().trimmed());
}

QString TwoFactorSetupDialog::_refusal(const L& l) const {
    return l.twoFactorWrongCode();
}
