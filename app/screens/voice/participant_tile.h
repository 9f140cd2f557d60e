#pragma once
// One person in a call: a circle with a person icon, a red badge while muted or deafened, and the name below.

#include <QColor>
#include <QString>
#include <QWidget>

class ParticipantTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 32;
    static constexpr int kBadgeRadius = 11;

    explicit ParticipantTile(QWidget* parent = nullptr);

    // The badge of a muted or deafened participant is filled with `badgeColor` (the theme's error red).
    void set(QString label, bool muted, bool deafened, QColor circleColor, QColor labelColor, QColor badgeColor);
    const QString& label() const { return _label; }
    bool muted() const { return _muted; }
    bool deafened() const { return _deafened; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _labelFont() const;

    QString _label;
    bool _muted = false;
    bool _deafened = false;
    QColor _circle;
    QColor _labelColor;
    QColor _badgeColor;
};
