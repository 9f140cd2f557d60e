#include "screens/settings/two_factor_setup_dialog.h"

#include "core/api_client.h"
#include "core/async.h"
#include "l10n/l.h"
#include "screens/settings/dialog_parts.h"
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
    : LocalisedWidget(locale, parent), _api(api), _secret(std::move(secret)), _otpauthUrl(std::move(otpauthUrl)) {
    setObjectName(QStringLiteral("twoFactorSetupDialog"));
    setMinimumWidth(440);
    setMaximumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    _title = dialog_parts::title(this);
    layout->addWidget(_title);
    _hint = new QLabel(this);
    _hint->setTextFormat(Qt::PlainText);
    _hint->setWordWrap(true);
    layout->addWidget(_hint);

    auto* keyRow = new QHBoxLayout;
    _secretLabel = new QLabel(_secret, this);
    _secretLabel->setTextFormat(Qt::PlainText);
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
    layout->addLayout(keyRow);
    connect(_copyKey, &QToolButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(_secret); });

    _copyLink = new QPushButton(this);
    _copyLink->setObjectName(QStringLiteral("copyLink"));
    _copyLink->setProperty("flat", true);
    _copyLink->setIcon(MaterialIcon::icon(icons::link, palette().color(QPalette::Link), 20));
    layout->addWidget(_copyLink, 0, Qt::AlignLeft);
    connect(_copyLink, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(_otpauthUrl); });

    _codeLabel = new QLabel(this);
    _codeLabel->setTextFormat(Qt::PlainText);
    _codeLabel->setProperty("muted", true);
    layout->addWidget(_codeLabel);
    _code = new QLineEdit(this);
    _code->setObjectName(QStringLiteral("code"));
    _code->setMaxLength(6);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addWidget(_code);
    _error = dialog_parts::errorLine(this);
    layout->addWidget(_error);

    _cancel = new QPushButton(this);
    _enable = new QPushButton(this);
    _enable->setObjectName(QStringLiteral("enable"));
    layout->addLayout(dialog_parts::actions(_cancel, _enable));
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayHost::close(this, false); });
    // The button stays enabled while a code is checked: a second press sends a second request.
    connect(_enable, &QPushButton::clicked, this, [this] { detach(submit()); });
    connect(_code, &QLineEdit::returnPressed, this, [this] { detach(submit()); });
    // Whoever gives the dialog the focus (the overlay does when it opens) gives it to the field.
    setFocusProxy(_code);
    retranslateNow();
}

void TwoFactorSetupDialog::retranslate(const L& l) {
    _title->setText(l.twoFactorEnableTitle());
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
    auto outcome = dialog_parts::accepted(std::move(request));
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
