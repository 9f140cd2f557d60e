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
    void setColors(const QColor& background, const QColor& icon);

    QToolButton* reactButton() const { return react_; }
    QToolButton* replyButton() const { return reply_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }

Q_SIGNALS:
    void reactClicked();
    void replyClicked();
    void editClicked();
    void deleteClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* react_;
    QToolButton* reply_;
    QToolButton* edit_;
    QToolButton* delete_;
    QColor background_;
    QColor icon_;
};
