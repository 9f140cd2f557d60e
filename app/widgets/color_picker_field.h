#pragma once
// A labelled colour chooser: an optional "no colour" swatch, 24 preset swatches and a custom panel with hue,
// saturation and value sliders. The caller keeps the colour: it stores what onChanged hands it and passes it back
// with setValue; the panel's own colour follows only what is picked in this field.

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class ElidedLabel;
class QLabel;
class QPushButton;
class QSlider;

class ColorPickerField : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<QRgb, 24> kPresets = {
        0xFF5865F2, 0xFF7289DA, 0xFFEB459E, 0xFFF47FFF, 0xFF57F287, 0xFF1ABC9C, 0xFFFEE75C, 0xFFF1C40F,
        0xFFED4245, 0xFFE67E22, 0xFFFF7A00, 0xFF9B59B6, 0xFF00C2FF, 0xFF3498DB, 0xFF2ECC71, 0xFF95A5A6,
        0xFF34495E, 0xFF11806A, 0xFFC27C0E, 0xFFA84300, 0xFF992D22, 0xFF71368A, 0xFF206694, 0xFF000000};

    // A hue (0..360), saturation and value (0..1) with alpha, kept apart from QColor so that a grey keeps its hue.
    struct Hsv {
        double hue = 0, saturation = 0, value = 0, alpha = 1;
        static Hsv fromColor(const QColor& color);
        QColor toColor() const;
    };

    // `onClear` empty: no none swatch.
    ColorPickerField(QString label, QColor value, std::function<void(QColor)> onChanged,
                     std::function<void()> onClear = {}, bool isNone = false, QWidget* parent = nullptr);

    // The caller's new colour: moves the selection ring, never the sliders or the preview.
    void setValue(QColor value, bool isNone = false);
    // Starts the field over from `value` as a new field would: the selection ring, the sliders and the preview. For
    // a field built before the colour it shows was known (a form whose record loads after it is built).
    void restart(QColor value, bool isNone = false);
    void setLabel(const QString& label);
    QColor value() const { return _value; }
    bool isNone() const { return _isNone; }
    bool customOpen() const { return _customOpen; }
    const Hsv& hsv() const { return _hsv; }
    void setCustomOpen(bool open);

    // The swatch widgets in order, the none swatch first when there is one.
    QList<QWidget*> swatches() const;
    // "H", "S", "V".
    QSlider* slider(int component) const { return _sliders[std::size_t(component)]; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _pick(QColor preset);
    void _slide(int component, int position);
    void _refresh();
    void _retranslate();

    QColor _value;
    std::function<void(QColor)> _onChanged;
    std::function<void()> _onClear;
    bool _isNone;
    bool _customOpen = false;
    Hsv _hsv;

    QLabel* _label;
    QPushButton* _customButton;
    QWidget* _swatchArea;
    QWidget* _panel;
    QWidget* _preview;
    std::array<QSlider*, 3> _sliders{};
};
