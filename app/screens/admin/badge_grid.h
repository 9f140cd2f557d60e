#pragma once
// The badge catalogue as tiles to grant or revoke: as many columns as keep every tile at most 260 pixels wide,
// tiles 88 high and 8 apart; a granted tile is tinted with the badge's colour, and the tint fades over 200 ms.

#include "models/badge.h"

#include <QColor>
#include <QSet>
#include <QWidget>

#include <vector>

class QVariantAnimation;

class BadgeGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTileWidth = 260;
    static constexpr int kTileHeight = 88;
    static constexpr int kGap = 8;
    static constexpr int kFadeMs = 200;

    struct Look {
        QColor idle;  // an ungranted tile
        QColor text, muted;
        double radius = 8;
        QString granted, clickToGrant;
    };

    explicit BadgeGrid(QWidget* parent = nullptr);

    void setBadges(std::vector<Badge> badges, const QSet<QString>& grantedIds);
    void setLook(Look look);

    int columnsFor(int width) const;
    QRect tileRect(int index) const;
    bool isGranted(int index) const { return _tiles.at(std::size_t(index)).granted; }
    int count() const { return int(_tiles.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void tileClicked(const Badge& badge);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Tile {
        Badge badge;
        bool granted = false;
        QColor from, to;
    };
    QColor _target(const Tile& tile) const;
    QColor _shown(const Tile& tile) const;

    std::vector<Tile> _tiles;
    Look _look;
    QVariantAnimation* _fade;
};
