#pragma once
// What the two two-factor dialogs share: the field whose text goes to the service, the line under it that says the
// service refused it, Cancel and the confirming button. The button and Return in the field send; the dialog
// closes with true once the service accepted the text, and stays open with the refusal otherwise (any failure of
// the request itself reads as refused).

#include "core/api_types.h"
#include "widgets/form_dialog.h"

#include <qcoro/qcorotask.h>

class ApiClient;
class QLabel;
class QLineEdit;
class QPushButton;

class TwoFactorDialog : public FormDialog {
    Q_OBJECT
public:
    QLabel* errorLine() const { return _error; }
    QPushButton* cancelButton() const { return _cancel; }

    QCoro::Task<> submit();

protected:
    TwoFactorDialog(LocaleProvider& locale, ApiClient& api, QWidget* parent = nullptr);

    // Adds the refusal line and the actions below the rows so far; `field` takes the dialog's focus. Returns the
    // confirming button, named `confirmName`.
    QPushButton* _finish(QLineEdit* field, const QString& confirmName);
    // The request for the field's text.
    virtual QCoro::Task<ApiResponse> _send(ApiClient& api) = 0;
    virtual QString _refusal(const L& l) const = 0;
    // The texts the two share; a dialog's own retranslate calls it.
    void retranslate(const L& l) override;

private:
    ApiClient& _api;
    QLabel* _error = nullptr;
    QPushButton* _cancel = nullptr;
    bool _refused = false;
};
