#include "screens/settings/two_factor_dialog.h"

#include "core/async.h"
#include "l10n/l.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

TwoFactorDialog::TwoFactorDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent)
    : FormDialog(locale, 12, parent), _api(api) {
    title()->setWordWrap(true);
}

QPushButton* TwoFactorDialog::_finish(QLineEdit* field, const QString& confirmName) {
    _error = form_dialog::errorLine(this);
    QFont small = _error->font();
    small.setPixelSize(12);
    _error->setFont(small);
    addRow(_error);
    _cancel = addCancel();
    QPushButton* confirm = addAction();
    confirm->setObjectName(confirmName);
    // The button stays enabled while the text is checked: a second press sends a second request.
    connect(confirm, &QPushButton::clicked, this, [this] { detach(submit()); });
    connect(field, &QLineEdit::returnPressed, this, [this] { detach(submit()); });
    // Whoever gives the dialog the focus (the overlay does when it opens) gives it to the field.
    setFocusProxy(field);
    return confirm;
}

void TwoFactorDialog::retranslate(const L& l) {
    _cancel->setText(l.twoFactorCancel());
    if (_refused) _error->setText(_refusal(l));
}

QCoro::Task<> TwoFactorDialog::submit() {
    QPointer self(this);
    auto outcome = form_dialog::accepted(_send(_api));
    const bool ok = co_await outcome;
    if (!self) co_return;
    if (ok) {
        OverlayHost::close(this, true);
        co_return;
    }
    _refused = true;
    _error->setText(_refusal(texts()));
    _error->show();
}
