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

    void set(QString label, bool muted, bool deafened, QColor circleColor, QColor labelColor);
    const QString& label() const { return label_; }
    bool muted() const { return muted_; }
    bool deafened() const { return deafened_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString label_;
    bool muted_ = false;
    bool deafened_ = false;
    QColor circle_;
    QColor labelColor_;
};
