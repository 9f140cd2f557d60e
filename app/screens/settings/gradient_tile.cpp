/*
 * Paints one theme preset as a tile: a rounded gradient square, a check or lock symbol, and the
 * name elided beneath it. `setLocked` repaints only on a change. The selected state comes from
 * `SelectableTile` and adds an accent border and a check.
 */
#include "screens/settings/gradient_tile.h"

#include "theme/fixed_palette.h"
#include "widgets/material_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSquare = 64;
constexpr int kTileWidth = 72;
constexpr int kNameGap = 4;
constexpr int kNameHeight = 14;
}  // namespace

GradientTile::GradientTile(ThemeTokens preset, QWidget* parent) : SelectableTile(parent), _preset(std::move(preset)) {
    setObjectName(_preset.name);
    // Fixed at 72 by 82 pixels: the 64-pixel square, a 4-pixel gap and a 14-pixel name line.
    setFixedSize(kTileWidth, kSquare + kNameGap + kNameHeight);
    setToolTip(_preset.name);
}

void GradientTile::setLocked(bool locked) {
    if (_locked == locked) return;
    _locked = locked;
    update();
}

void GradientTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so a locked tile shows its square, symbol and name all at half
    // opacity.
    p.setOpacity(_locked ? 0.5 : 1.0);
    // Centred horizontally: (72 - 64) / 2 puts the square 4 pixels from the left edge.
    const QRectF square((kTileWidth - kSquare) / 2.0, 0, kSquare, kSquare);
    QLinearGradient fill(square.topLeft(), square.bottomRight());
    const std::vector<Argb> colours =
        _preset.railGradient.value_or(std::vector<Argb>{_preset.background0, _preset.background2});
    for (std::size_t i = 0; i < colours.size(); ++i)
        fill.setColorAt(colours.size() == 1 ? 0.0 : double(i) / double(colours.size() - 1),
                        QColor::fromRgba(colours[i]));
    QPainterPath path;
    path.addRoundedRect(square, 16, 16);
    p.fillPath(path, fill);
    if (isSelected()) {
        // The border lies inside the square, as a decoration of the box would.
        QPainterPath ring;
        // Inset by half the 3-pixel pen so the stroke lies inside the square; the radius of 16 -
        // 1.5 keeps the corners concentric.
        ring.addRoundedRect(square.adjusted(1.5, 1.5, -1.5, -1.5), 14.5, 14.5);
        p.setPen(QPen(QColor::fromRgba(_preset.accent), 3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ring);
    }
    // Selection takes precedence, so a tile that is both selected and locked shows the check.
    const char32_t symbol = isSelected() ? icons::check : _locked ? icons::lock : 0;
    if (symbol) {
        const QPixmap glyph = MaterialIcon::pixmap(symbol, argb(fixed_palette::white), 24, devicePixelRatioF());
        // The 24-pixel glyph is offset by 12 in each direction to centre it on the square.
        p.drawPixmap(QPointF(square.center().x() - 12, square.center().y() - 12), glyph);
    }
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect nameBox(0, kSquare + kNameGap, kTileWidth, kNameHeight);
    p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(_preset.name, Qt::ElideRight, kTileWidth));
}
