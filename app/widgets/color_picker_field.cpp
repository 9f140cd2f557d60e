/*
 * Builds a colour chooser from a row of preset swatches (plus an optional none swatch) and a
 * hidden panel with a preview and three HSV sliders. Two states are kept apart: _value and _isNone
 * decide which swatch is ringed and change only through setValue or restart, while _hsv drives the
 * preview and sliders and changes through picks, slides and restart. _pick and _slide update _hsv,
 * call _refresh, then report the new colour to onChanged. _refresh is the one place that pushes
 * state into the widgets, and it runs after every change and on palette changes.
 */
#include "widgets/color_picker_field.h"

#include "l10n/l.h"
#include "theme/fixed_palette.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Side in pixels of every swatch, used for its fixed size, size hint and paint rectangle.
constexpr int kSwatch = 26;
constexpr int kSteps = 1000;  // slider positions per component; the ranges are continuous to the eye
// Full scale of each slider, in slider order: hue in degrees, saturation and value as fractions.
constexpr double kRanges[3] = {360.0, 1.0, 1.0};

class Swatch : public QAbstractButton {
public:
    // An invalid colour makes the none swatch.
    Swatch(QColor color, QWidget* parent = nullptr) : QAbstractButton(parent), _color(color) {
        setObjectName(color.isValid() ? QStringLiteral("colorSwatch") : QStringLiteral("noneSwatch"));
        setFixedSize(kSwatch, kSwatch);
        setCursor(Qt::PointingHandCursor);
    }
    QColor color() const { return _color; }
    bool selected() const { return _selected; }
    void setSelected(bool selected) {
        _selected = selected;
        update();
    }
    QSize sizeHint() const override { return {kSwatch, kSwatch}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, kSwatch, kSwatch);
        if (!_color.isValid()) {
            // The none swatch is an outline: 1 pixel grey, or 2 pixels white when selected. It is
            // inset by half the pen width so the stroke stays inside the square.
            const double w = _selected ? 2 : 1;
            p.setPen(QPen(argb(_selected ? fixed_palette::white : fixed_palette::neutralGrey), w));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
            const QPixmap icon =
                MaterialIcon::pixmap(icons::block, argb(fixed_palette::neutralGrey), 14, devicePixelRatioF());
            // Centres the 14-pixel icon: (26 - 14) / 2 = 6 pixels in from each edge.
            p.drawPixmap(QPointF((kSwatch - 14) / 2.0, (kSwatch - 14) / 2.0), icon);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(r);
        if (_selected) {
            p.setPen(QPen(argb(fixed_palette::white), 2));
            p.setBrush(Qt::NoBrush);
            // The selection ring is drawn over the filled circle, inset 1 pixel so the 2-pixel pen
            // stays inside the widget.
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
        }
    }

private:
    QColor _color;
    bool _selected = false;
};

class ColorPreview : public QWidget {
public:
    using QWidget::QWidget;
    void setColor(QColor color) {
        _color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    QColor _color;
};

// A stored colour without alpha (plain RGB) would make everything the sliders produce invisible: the panel starts
// from its opaque form. Partial alphas are kept; the caller's value itself is left as it is.
ColorPickerField::Hsv panelStart(const QColor& value) {
    ColorPickerField::Hsv hsv = ColorPickerField::Hsv::fromColor(value);
    if (hsv.alpha == 0) hsv.alpha = 1;
    return hsv;
}

}  // namespace

ColorPickerField::Hsv ColorPickerField::Hsv::fromColor(const QColor& color) {
    float h, s, v, a;
    color.toHsv().getHsvF(&h, &s, &v, &a);
    // QColor reports hue -1 for achromatic colours such as greys and black; that becomes 0
    // degrees. Otherwise the 0..1 hue fraction is scaled to degrees.
    return {h < 0 ? 0.0 : double(h) * 360.0, double(s), double(v), double(a)};
}

QColor ColorPickerField::Hsv::toColor() const {
    // Components outside their range are clamped rather than rejected, and a hue of 360 wraps to
    // 0: 360 gives 0.0, 180 gives 0.5.
    const double h = std::fmod(std::clamp(hue, 0.0, 360.0), 360.0) / 360.0;
    return QColor::fromHsvF(float(h), float(std::clamp(saturation, 0.0, 1.0)), float(std::clamp(value, 0.0, 1.0)),
                            float(std::clamp(alpha, 0.0, 1.0)))
        .toRgb();
}

// The header, swatch row and custom panel are built first, because _refresh reads the swatches and
// sliders it updates. The panel starts hidden because _customOpen starts false.
ColorPickerField::ColorPickerField(QString label, QColor value, std::function<void(QColor)> onChanged,
                                   std::function<void()> onClear, bool isNone, QWidget* parent)
    : QWidget(parent),
      _value(value),
      _onChanged(std::move(onChanged)),
      _onClear(std::move(onClear)),
      _isNone(isNone),
      _hsv(panelStart(value)) {
    setObjectName(QStringLiteral("colorPickerField"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    _label = new QLabel(label);
    _label->setTextFormat(Qt::PlainText);
    QFont medium = _label->font();
    medium.setPixelSize(14);
    medium.setWeight(QFont::Medium);
    _label->setFont(medium);
    header->addWidget(_label, 1);
    _customButton = new QPushButton;
    _customButton->setObjectName(QStringLiteral("colorPickerCustom"));
    _customButton->setProperty("flat", true);
    _customButton->setCursor(Qt::PointingHandCursor);
    // The button only toggles _customOpen; _refresh then shows or hides the panel and swaps the
    // button icon.
    connect(_customButton, &QPushButton::clicked, this, [this] { setCustomOpen(!_customOpen); });
    header->addWidget(_customButton);
    layout->addLayout(header);

    _swatchArea = new QWidget;
    auto* flow = new FlowLayout(_swatchArea, 6);
    // The none swatch is added only when onClear was given, and it is added before the presets so
    // it comes first in the flow and in swatches().
    if (_onClear) {
        auto* none = new Swatch(QColor());
        connect(none, &QAbstractButton::clicked, this, [this] {
            if (_onClear) _onClear();
        });
        flow->addWidget(none);
    }
    for (QRgb preset : kPresets) {
        auto* swatch = new Swatch(QColor::fromRgba(preset));
        // A preset click does not ring that swatch by itself; the ring moves only when the caller
        // passes the colour back through setValue.
        connect(swatch, &QAbstractButton::clicked, this, [this, preset] { _pick(QColor::fromRgba(preset)); });
        flow->addWidget(swatch);
    }
    layout->addWidget(_swatchArea);

    _panel = new QWidget;
    _panel->setObjectName(QStringLiteral("colorPickerPanel"));
    auto* row = new QHBoxLayout(_panel);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(12);
    auto* preview = new ColorPreview;
    preview->setObjectName(QStringLiteral("colorPickerPreview"));
    preview->setFixedSize(36, 36);
    _preview = preview;
    row->addWidget(preview, 0, Qt::AlignTop);
    auto* sliders = new QVBoxLayout;
    sliders->setSpacing(2);
    const QString captions[3] = {QStringLiteral("H"), QStringLiteral("S"), QStringLiteral("V")};
    for (int i = 0; i < 3; ++i) {
        auto* line = new QHBoxLayout;
        auto* caption = new QLabel(captions[i]);
        QFont small = caption->font();
        small.setPixelSize(11);
        caption->setFont(small);
        caption->setFixedWidth(12);
        line->addWidget(caption);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, kSteps);
        slider->setObjectName(captions[i]);
        // The captured index tells _slide which component this slider writes.
        connect(slider, &QSlider::valueChanged, this, [this, i](int position) { _slide(i, position); });
        _sliders[std::size_t(i)] = slider;
        line->addWidget(slider, 1);
        sliders->addLayout(line);
    }
    row->addLayout(sliders, 1);
    layout->addWidget(_panel);
    // _refresh positions the sliders with their signals blocked, so building the field never calls
    // onChanged.
    _refresh();
    // If no L is found yet, the button text stays empty here, and showEvent sets it again.
    _retranslate();
}

QList<QWidget*> ColorPickerField::swatches() const {
    QList<QWidget*> out;
    // Direct children of the swatch area only, in the order they were added.
    for (auto* s : _swatchArea->findChildren<Swatch*>(QString(), Qt::FindDirectChildrenOnly)) out << s;
    return out;
}

void ColorPickerField::setValue(QColor value, bool isNone) {
    // _hsv is left alone, so the sliders and preview keep what the user set in this field.
    _value = value;
    _isNone = isNone;
    _refresh();
}

void ColorPickerField::restart(QColor value, bool isNone) {
    // _hsv is reset before setValue, so the _refresh that follows moves the sliders and preview as
    // well as the ring.
    _hsv = panelStart(value);
    setValue(value, isNone);
}

void ColorPickerField::setLabel(const QString& label) {
    _label->setText(label);
}

void ColorPickerField::setCustomOpen(bool open) {
    _customOpen = open;
    _refresh();
}

void ColorPickerField::_pick(QColor preset) {
    // The callback gets the exact preset rather than a colour rebuilt from _hsv, so no HSV round
    // trip reaches the caller.
    _hsv = Hsv::fromColor(preset);
    _refresh();
    if (_onChanged) _onChanged(preset);
}

void ColorPickerField::_slide(int component, int position) {
    // Turns a slider position into its component: hue position 500 gives 360 * 500 / 1000 = 180
    // degrees, and saturation position 250 gives 0.25.
    const double v = kRanges[component] * position / kSteps;
    if (component == 0) _hsv.hue = v;
    if (component == 1) _hsv.saturation = v;
    if (component == 2) _hsv.value = v;
    _refresh();
    // Only the moved component changes. Alpha stays as panelStart or the last pick left it.
    if (_onChanged) _onChanged(_hsv.toColor());
}

void ColorPickerField::_refresh() {
    // Matching is on the full ARGB value, so a colour without full alpha selects no preset.
    for (auto* s : _swatchArea->findChildren<Swatch*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A colour swatch is ringed only while the field is not none and its colour matches
        // _value; the none swatch is ringed exactly when _isNone.
        s->setSelected(s->color().isValid() ? !_isNone && s->color().rgba() == _value.rgba() : _isNone);
    }
    static_cast<ColorPreview*>(_preview)->setColor(_hsv.toColor());
    const double components[3] = {_hsv.hue, _hsv.saturation, _hsv.value};
    for (int i = 0; i < 3; ++i) {
        QSlider* slider = _sliders[std::size_t(i)];
        // Without blocking, setting the position would emit valueChanged, re-enter _slide and call
        // onChanged while the field is only syncing.
        const QSignalBlocker quiet(slider);
        // This is the inverse of _slide with rounding: a hue of 180 gives 180 / 360 * 1000 = 500.
        // Values are clamped to the range first.
        slider->setValue(int(std::lround(std::clamp(components[i], 0.0, kRanges[i]) / kRanges[i] * kSteps)));
    }
    _panel->setVisible(_customOpen);
    // The icon is tinted with the palette highlight, which is why a palette change runs _refresh
    // again.
    const QColor accent = palette().color(QPalette::Highlight);
    _customButton->setIcon(MaterialIcon::icon(_customOpen ? icons::expandLess : icons::colorize, accent, 18));
}

void ColorPickerField::_retranslate() {
    if (const L* l = L::of(this)) _customButton->setText(l->colorPickerCustom());
}

void ColorPickerField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) _retranslate();
    if (event->type() == QEvent::PaletteChange) _refresh();
    QWidget::changeEvent(event);
}

void ColorPickerField::showEvent(QShowEvent* event) {
    _retranslate();
    QWidget::showEvent(event);
}
