#pragma once
// The custom-status dialog: an emoji and a short text saved to the own profile. Save and Clear send the change and
// reload the own user; the dialog closes only after both succeeded and stays as it was when either fails. Closing
// it any other way sends nothing.

#include <QPointer>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

struct AppContext;
class QLabel;
class QLineEdit;
class QPushButton;

class CustomStatusDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 128;
    static inline const QString kEmojiPlaceholder = QStringLiteral("🙂");

    // Shows the dialog over `from`'s window and returns once it is closed.
    static QCoro::Task<> open(AppContext& context, QWidget* from);

    CustomStatusDialog(AppContext& context, QWidget* parent = nullptr);

    QLineEdit* input() const { return input_; }
    QPushButton* emojiButton() const { return emoji_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* saveButton() const { return save_; }
    const std::optional<QString>& chosenEmoji() const { return chosenEmoji_; }
    void setChosenEmoji(std::optional<QString> emoji);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QCoro::Task<> _send(bool clear);
    QCoro::Task<> _pickEmoji();
    void onEmoji();
    void onClear();
    void onSave();

    AppContext& context_;
    QLabel* title_;
    QPushButton* emoji_;
    QLineEdit* input_;
    QPushButton* clear_;
    QPushButton* save_;
    std::optional<QString> chosenEmoji_;
};
