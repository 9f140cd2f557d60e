#pragma once
// The new-channel dialog of the channel sidebar: a name, a type (text, voice or category) and, for text and voice
// channels, an optional parent category. It sends nothing; the sidebar creates the channel from its result.

#include "models/channel_model.h"
#include "widgets/form_dialog.h"

#include <QString>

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

class CreateChannelDialog : public FormDialog {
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

    const QString& type() const { return _type; }
    const std::optional<QString>& parentId() const { return _parentId; }
    QLineEdit* nameInput() const { return _name; }
    QPushButton* typeButton(const QString& type) const;
    // Shown only for text and voice channels of a server that has categories.
    QComboBox* parentChoice() const { return _parent; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* createButton() const { return _create; }

protected:
    void showEvent(QShowEvent* event) override;
    void retranslate(const L& l) override;

private:
    void _syncParentChoice();

    std::vector<ChannelModel> _categories;
    QString _type = QStringLiteral("TEXT");
    std::optional<QString> _parentId;

    QLabel* _nameCaption = nullptr;
    QLineEdit* _name;
    QPushButton* _text;
    QPushButton* _voice;
    QPushButton* _category;
    QLabel* _parentLabel;
    QComboBox* _parent;
    QPushButton* _cancel;
    QPushButton* _create;
};
