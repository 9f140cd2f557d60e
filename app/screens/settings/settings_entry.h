#pragma once
// One tappable row of a settings list: an optional leading widget, a title with an optional subtitle and an optional
// forward arrow. Activated by a click or by Enter/Space while focused.

#include <QColor>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class MaterialIcon;

class SettingsEntry : public QWidget {
    Q_OBJECT
public:
    explicit SettingsEntry(QWidget* leading, bool forwardArrow, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);  // empty: no subtitle line
    // A colour for the title and the leading icon instead of the theme's text colours (the sign-out row).
    void setTint(std::optional<QColor> tint);
    // A widget at the right end, before the arrow (a button).
    void setTrailing(QWidget* trailing);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QWidget* leading() const { return leading_; }

Q_SIGNALS:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* leading_;
    QLabel* title_;
    QLabel* subtitle_;
    MaterialIcon* arrow_ = nullptr;
    QHBoxLayout* row_;
    bool hovered_ = false;
};
