#pragma once
// The small raised toolbar that floats over the row under the pointer: React, Reply and, on own messages, Edit and
// Delete.

#include <QColor>
#include <QFrame>

class QToolButton;

class MessageToolbar : public QFrame {
    Q_OBJECT
public:
    explicit MessageToolbar(QWidget* parent = nullptr);

    // Edit and Delete are offered for own messages only.
    void setOwn(bool own);
    void setTexts(const QString& react, const QString& reply, const QString& edit, const QString& remove);
    // `remove` is the delete action's icon colour, the theme's error red.
    void setColors(const QColor& background, const QColor& icon, const QColor& remove);

    QToolButton* reactButton() const { return _react; }
    QToolButton* replyButton() const { return _reply; }
    QToolButton* editButton() const { return _edit; }
    QToolButton* deleteButton() const { return _delete; }

Q_SIGNALS:
    void reactClicked();
    void replyClicked();
    void editClicked();
    void deleteClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _react;
    QToolButton* _reply;
    QToolButton* _edit;
    QToolButton* _delete;
    QColor _background;
    QColor _icon;
};
