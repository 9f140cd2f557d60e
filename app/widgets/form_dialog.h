#pragma once
// The content of an in-window dialog (an OverlayHost dialog): a title, the rows of its fields and a row of actions at
// the right end. The overlay's surface gives the margin around it. Beside it, the small builders the dialogs and
// forms share: plain labels, the error line, the segmented choice and how a request's outcome is read.

#include "core/api_types.h"
#include "widgets/localised_widget.h"

#include <QString>

#include <qcoro/qcorotask.h>

struct ThemeTokens;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

class FormDialog : public LocalisedWidget {
    Q_OBJECT
public:
    // A dialog whose texts are set once, from the language it opened in.
    explicit FormDialog(const QString& title, QWidget* parent = nullptr);
    // A dialog whose texts are read again on each language change (`retranslate`, `retranslateNow`).
    FormDialog(LocaleProvider& locale, int spacing, QWidget* parent = nullptr);

    // Plain text: a title may hold a handle or a user name.
    QLabel* title() const { return _title; }
    // A row below the last one, above the actions.
    void addRow(QWidget* row, int stretch = 0, Qt::Alignment alignment = {});
    void addRow(QLayout* row);
    void addSpacing(int size);
    // A flat button named "cancel" that closes the dialog with no result.
    QPushButton* addCancel(const QString& text = {});
    // A button at the right end of the actions; a flat one unless `filled`.
    QPushButton* addAction(const QString& text = {}, bool filled = true);

protected:
    void retranslate(const L&) override {}

private:
    void _build(int spacing);
    QVBoxLayout* _column = nullptr;
    QHBoxLayout* _actions = nullptr;
    QLabel* _title = nullptr;
};

namespace form_dialog {

// A label for text that comes from the service or another user: never read as markup.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
// A wrapping line for failures, named "errorLine", hidden until it has something to say; the window's style sheet
// gives it the theme's error red (the property `error`).
QLabel* errorLine(QWidget* parent);
// For checkable buttons in a row; the checked one is tinted with the accent.
QString segmentStyle(const ThemeTokens& tokens);
// True when the service accepted the request; false when it refused it, could not be reached or timed out. Any
// other failure passes on.
QCoro::Task<bool> accepted(QCoro::Task<ApiResponse> request);

}  // namespace form_dialog
