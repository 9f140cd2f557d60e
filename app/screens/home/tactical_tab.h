#pragma once
// A section tab of the top bar: icon and monospace label, accent-coloured with a faint accent fill and border while
// selected; the change of look eases out over 160 ms. A positive count shows a red count badge after the label.

#include "screens/home/tap_target.h"
#include "theme/theme_tokens.h"

class MaterialIcon;
class QLabel;
class QVariantAnimation;
class UnreadCountBadge;

class TacticalTab : public TapTarget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 160;

    TacticalTab(char32_t icon, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setSelected(bool selected);
    void setTokens(const ThemeTokens& tokens);
    void setBadgeCount(int count);

    bool selected() const { return _selected; }
    QString label() const;
    int badgeCount() const { return _badgeCount; }
    // The colour of icon and label as drawn now (mid-animation, a blend of muted and accent).
    QColor foreground() const;
    UnreadCountBadge* badge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _applyForeground();
    MaterialIcon* _icon;
    QLabel* _label;
    UnreadCountBadge* _badge;
    QVariantAnimation* _animation;
    ThemeTokens _tokens;
    bool _selected = false;
    int _badgeCount = 0;
    qreal _emphasis = 0;  // 0 unselected .. 1 selected
};
