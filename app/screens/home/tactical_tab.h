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

    bool selected() const { return selected_; }
    QString label() const;
    int badgeCount() const { return badgeCount_; }
    // The colour of icon and label as drawn now (mid-animation, a blend of muted and accent).
    QColor foreground() const;
    UnreadCountBadge* badge() const { return badge_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyForeground();
    MaterialIcon* icon_;
    QLabel* label_;
    UnreadCountBadge* badge_;
    QVariantAnimation* animation_;
    ThemeTokens tokens_;
    bool selected_ = false;
    int badgeCount_ = 0;
    qreal emphasis_ = 0;  // 0 unselected .. 1 selected
};
