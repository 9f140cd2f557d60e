#include "screens/settings/two_factor_setup_dialog.h"

#include "core/api_client.h"
#include "core/async.h"
#include "l10n/l.h"
#include "screens/settings/settings_style.h"
#include "widgets/form_dialog.h"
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

TwoFactorSetupDialog::TwoFactorSetupDialog(LocaleProvider& locale, ApiClient& api, QString secret, QString otpauthUrl,
                                           QWidget* parent)
    : FormDialog(locale, 12, parent), _api(api), _secret(std::move(secret)), _otpauthUrl(std::move(otpauthUrl)) {
    setObjectName(QStringLiteral("twoFactorSetupDialog"));
    setMinimumWidth(440);
    setMaximumWidth(520);
    title()->setWordWrap(true);
    _hint = form_dialog::plainLabel({}, this);
    _hint->setWordWrap(true);
    addRow(_hint);

    auto* keyRow = new QHBoxLayout;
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
    _copyKey->setIcon(MaterialIcon::icon(icons::copy, palette().color(QPalette::WindowText), 20));
    keyRow->addWidget(_copyKey);
    addRow(keyRow);
    connect(_copyKey, &QToolButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(_secret); });

    _copyLink = new QPushButton(this);
    _copyLink->setObjectName(QStringLiteral("copyLink"));
    _copyLink->setProperty("flat", true);
    _copyLink->setIcon(MaterialIcon::icon(icons::link, palette().color(QPalette::Link), 20));
    addRow(_copyLink, 0, Qt::AlignLeft);
    connect(_copyLink, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(_otpauthUrl); });

    _codeLabel = form_dialog::plainLabel({}, this);
    _codeLabel->setProperty("muted", true);
    addRow(_codeLabel);
    _code = new QLineEdit(this);
    _code->setObjectName(QStringLiteral("code"));
    _code->setMaxLength(6);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    addRow(_code);
    _error = form_dialog::errorLine(this);
    QFont small = _error->font();
    small.setPixelSize(12);
    _error->setFont(small);
    addRow(_error);

    _cancel = addCancel();
    _enable = addAction();
    _enable->setObjectName(QStringLiteral("enable"));
    // The button stays enabled while a code is checked: a second press sends a second request.
    connect(_enable, &QPushButton::clicked, this, [this] { detach(submit()); });
    connect(_code, &QLineEdit::returnPressed, this, [this] { detach(submit()); });
    // Whoever gives the dialog the focus (the overlay does when it opens) gives it to the field.
    setFocusProxy(_code);
    retranslateNow();
}

void TwoFactorSetupDialog::retranslate(const L& l) {
    title()->setText(l.twoFactorEnableTitle());
    _hint->setText(l.twoFactorEnableHint());
    _copyKey->setToolTip(l.twoFactorCopyKey());
    _copyLink->setText(l.twoFactorCopyLink());
    _codeLabel->setText(l.twoFactorCode());
    _cancel->setText(l.twoFactorCancel());
    _enable->setText(l.twoFactorEnable());
    if (_wrongCode) _error->setText(l.twoFactorWrongCode());
}

QCoro::Task<> TwoFactorSetupDialog::submit() {
    QPointer self(this);
    const QString code = _code->text().trimmed();
    auto request = _api.enableTotp(code);
    // Any reason of the request (refused, unreachable, timed out) reads as a wrong code.
    auto outcome = form_dialog::accepted(std::move(request));
    const bool ok = co_await outcome;
    if (!self) co_return;
    if (ok) {
        OverlayHost::close(this, true);
        co_return;
    }
    _wrongCode = true;
    _error->setText(texts().twoFactorWrongCode());
    _error->show();
}
