#pragma once
// The community section: public servers are not browsable yet, so it says so and links the service's web page.

#include "theme/theme_tokens.h"

#include <QWidget>

class L;
class MaterialIcon;
class QLabel;

class CommunityPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit CommunityPlaceholder(QWidget* parent = nullptr);
    void refresh(const ThemeTokens& tokens, const L* texts);
    QLabel* link() const { return _link; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MaterialIcon* _icon;
    QLabel* _title;
    QLabel* _comingSoon;
    QLabel* _version;
    QLabel* _link;
    QColor _fill;
};
