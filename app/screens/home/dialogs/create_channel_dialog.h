#pragma once
// The new-channel dialog of the channel sidebar: a name, a type (text, voice or category) and, for text and voice
// channels, an optional parent category. It sends nothing; the sidebar creates the channel from its result.

#include "models/channel_model.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

struct AppContext;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the dialog closes with: the trimmed name (possibly empty), "TEXT", "VOICE" or "CATEGORY", and the parent
// category's id (always none for a category).
struct NewChannelRequest {
    QString name;
    QString type;
    std::optional<QString> parentId;
    bool operator==(const NewChannelRequest&) const = default;
};
Q_DECLARE_METATYPE(NewChannelRequest)

class CreateChannelDialog : public QWidget {
    Q_OBJECT
public:
    // Shows the dialog over `from`'s window; none when it was cancelled or dismissed.
    static QCoro::Task<std::optional<NewChannelRequest>> open(AppContext& context, QWidget* from,
                                                              std::vector<ChannelModel> categories,
                                                              std::optional<QString> initialParentId);

    CreateChannelDialog(AppContext& context, std::vector<ChannelModel> categories,
                        std::optional<QString> initialParentId, QWidget* parent = nullptr);

    void setType(const QString& type);
    NewChannelRequest result() const;

    const QString& type() const { return type_; }
    const std::optional<QString>& parentId() const { return parentId_; }
    QLineEdit* nameInput() const { return name_; }
    QPushButton* typeButton(const QString& type) const;
    // Shown only for text and voice channels of a server that has categories.
    QComboBox* parentChoice() const { return parent_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* createButton() const { return create_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void syncParentChoice();

    std::vector<ChannelModel> categories_;
    QString type_ = QStringLiteral("TEXT");
    std::optional<QString> parentId_;

    QLabel* title_;
    QLabel* nameCaption_ = nullptr;
    QLineEdit* name_;
    QPushButton* text_;
    QPushButton* voice_;
    QPushButton* category_;
    QLabel* parentLabel_;
    QComboBox* parent_;
    QPushButton* cancel_;
    QPushButton* create_;
};
