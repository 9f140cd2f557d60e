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

    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QWidget* leading() const { return _leading; }

Q_SIGNALS:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _leading;
    QLabel* _title;
    QLabel* _subtitle;
    MaterialIcon* _arrow = nullptr;
    QHBoxLayout* _row;
    bool _hovered = false;
};
