#pragma once
// The custom-status dialog: an emoji and a short text saved to the own profile. Save and Clear send the change and
// reload the own user; the dialog closes only after both succeeded and stays as it was when either fails. Closing
// it any other way sends nothing.

#include "widgets/form_dialog.h"

#include <QPointer>

#include <optional>

#include <qcoro/qcorotask.h>

struct AppContext;
class QLabel;
class QLineEdit;
class QPushButton;

class CustomStatusDialog : public FormDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 128;
    static inline const QString kEmojiPlaceholder = QStringLiteral("🙂");

    // Shows the dialog over `from`'s window and returns once it is closed.
    static QCoro::Task<> open(AppContext& context, QWidget* from);

    CustomStatusDialog(AppContext& context, QWidget* parent = nullptr);

    QLineEdit* input() const { return _input; }
    QPushButton* emojiButton() const { return _emoji; }
    QPushButton* clearButton() const { return _clear; }
    QPushButton* saveButton() const { return _save; }
    const std::optional<QString>& chosenEmoji() const { return _chosenEmoji; }
    void setChosenEmoji(std::optional<QString> emoji);

protected:
    void showEvent(QShowEvent* event) override;
    void retranslate(const L& l) override;

private:
    QCoro::Task<> _send(bool clear);
    QCoro::Task<> _pickEmoji();
    void _onEmoji();
    void _onClear();
    void _onSave();

    AppContext& _context;
    QPushButton* _emoji;
    QLineEdit* _input;
    QPushButton* _clear;
    QPushButton* _save;
    std::optional<QString> _chosenEmoji;
};
