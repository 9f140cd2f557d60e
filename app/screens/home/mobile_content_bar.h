#pragma once
// The bar above the content in the narrow arrangement: a back button and, beside a server's text channel, a button
// that opens the member list as a page.

#include "theme/theme_tokens.h"

#include <QWidget>

class QToolButton;

class MobileContentBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    explicit MobileContentBar(QWidget* parent = nullptr);
    void setMembersShown(bool shown);
    void setTokens(const ThemeTokens& tokens);
    QToolButton* backButton() const { return _back; }
    QToolButton* membersButton() const { return _members; }

Q_SIGNALS:
    void backTapped();
    void membersTapped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _back;
    QToolButton* _members;
    QColor _fill;
};
