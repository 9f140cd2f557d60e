#include "theme/theme_provider.h"

#include "core/async.h"
#include "core/preferences.h"
#include "core/storage_keys.h"
#include "theme/app_palette.h"
#include "theme/font_library.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// A failed write keeps the theme for this run only.
void storeLocally(const ThemeTokens& tokens) {
    try {
        Preferences::setString(preference_keys::activeTheme, QString::fromUtf8(tokens.encode()));
    } catch (const AppError& e) {
        qWarning("theme: cannot store the theme: %s", e.what());
    }
}
}  // namespace

ThemeProvider::ThemeProvider(std::unique_ptr<ThemeAccountApi> api, Clock& clock, QObject* parent)
    : ChangeNotifier(parent), _api(std::move(api)), _clock(clock) {}

ThemeProvider::~ThemeProvider() {
    dispose();
}

QCoro::Task<> ThemeProvider::loadFromPrefs() {
    const auto stored = Preferences::getString(preference_keys::activeTheme);
    if (!stored) co_return;
    try {
        _tokens = ThemeTokens::decode(stored->toUtf8());
    } catch (const AppError& e) {
        qWarning("theme: ignoring the stored theme: %s", e.what());
        co_return;
    }
    notifyListeners();
}

QCoro::Task<> ThemeProvider::apply(ThemeTokens tokens) {
    _tokens = tokens;
    notifyListeners();
    storeLocally(tokens);
    if (_disposed) co_return;
    _pendingSave = true;
    if (_saveTimer) _saveTimer->stop();
    _saveTimer = _clock.createTimer();
    _saveTimer->start(kSaveDelay, false, [this, tokens] {
        _pendingSave = false;
        detach(_saveToAccount(tokens));
    });
    co_return;
}

void ThemeProvider::flushPendingSave() {
    if (!_pendingSave) return;
    if (_saveTimer) _saveTimer->stop();
    _pendingSave = false;
    detach(_saveToAccount(_tokens));
}

QCoro::Task<> ThemeProvider::_saveToAccount(ThemeTokens tokens) {
    QPointer self(this);
    try {
        co_await _api->saveActiveTheme(tokens.toJson());
    } catch (const std::exception& e) {
        if (self) qInfo("theme: account save failed: %s", e.what());
    }
}

QCoro::Task<> ThemeProvider::loadFromServer() {
    QPointer self(this);
    const quint64 epoch = _accountEpoch;
    ThemeTokens loaded;
    try {
        const ApiResponse reply = co_await _api->myActiveTheme();
        if (!self || epoch != _accountEpoch) co_return;
        const Json* body = reply.body.is_object() ? &reply.body : nullptr;
        const Json* tokens = body ? json::find(*body, "tokens") : nullptr;
        if (!tokens) co_return;
        if (!tokens->is_object()) json::typeError("tokens", "object", *tokens);
        loaded = ThemeTokens::fromJson(*tokens);
    } catch (const std::exception& e) {
        if (self) qInfo("theme: account theme not loaded: %s", e.what());
        co_return;
    }
    _tokens = loaded;
    notifyListeners();
    storeLocally(_tokens);
}

void ThemeProvider::addPreset(ThemeTokens tokens) {
    _presets.push_back(std::move(tokens));
    notifyListeners();
}

void ThemeProvider::resetForSignOut() {
    ++_accountEpoch;
    if (_saveTimer) _saveTimer->stop();
    _saveTimer.reset();
    _pendingSave = false;
    _presets = {ThemeTokens::darkPreset(), ThemeTokens::lightPreset()};
    _tokens = ThemeTokens::darkPreset();
    Preferences::remove(preference_keys::activeTheme);
    notifyListeners();
}

void ThemeProvider::dispose() {
    if (_saveTimer) _saveTimer->stop();
    _saveTimer.reset();
    _pendingSave = false;
    _disposed = true;
}

double ThemeProvider::relativeLuminance(Argb colour) {
    auto channel = [](unsigned v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((colour >> 16) & 0xFF) + 0.7152 * channel((colour >> 8) & 0xFF) +
           0.0722 * channel(colour & 0xFF);
}

double ThemeProvider::contrastRatio(Argb a, Argb b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ThemeProvider::textOn(const QColor& fill) {
    const QColor black(0xFF000000u), white(0xFFFFFFFFu);
    return contrastRatio(fill.rgba(), black.rgba()) >= contrastRatio(fill.rgba(), white.rgba()) ? black : white;
}

MaterialTheme ThemeProvider::toMaterialTheme() const {
    return materialThemeFor(_tokens);
}

namespace {

// A tone of the seed's hue: the scheme keeps the accent's hue and chroma character and moves only its lightness.
QColor tone(const QColor& seed, double lightness, double saturationScale = 1.0) {
    float h, s, l, a;
    seed.getHslF(&h, &s, &l, &a);
    if (h < 0) h = 0;
    return QColor::fromHslF(h, std::clamp(float(s * saturationScale), 0.0f, 1.0f), float(lightness), 1.0f);
}

QColor onColour(const QColor& background) {
    return ThemeProvider::textOn(background);
}

ColorScheme schemeFor(const ThemeTokens& t, bool dark) {
    const QColor seed = argb(t.accent);
    ColorScheme s;
    s.primary = seed;
    s.onPrimary = onColour(seed);
    s.primaryContainer = tone(seed, dark ? 0.30 : 0.90);
    s.onPrimaryContainer = tone(seed, dark ? 0.90 : 0.10);
    s.secondary = tone(seed, dark ? 0.75 : 0.40, 0.35);
    s.onSecondary = onColour(s.secondary);
    s.surface = argb(t.background2);
    s.onSurface = argb(t.textPrimary);
    s.surfaceVariant = argb(t.background3);
    s.onSurfaceVariant = argb(t.textMuted);
    s.outline = argb(t.textMuted);
    s.error = dark ? QColor(0xFFF2B8B5u) : QColor(0xFFB3261Eu);
    s.onError = dark ? QColor(0xFF601410u) : QColor(0xFFFFFFFFu);
    s.scrim = QColor(0, 0, 0, 140);
    return s;
}

QString css(const QColor& c) {
    return c.alpha() == 255
               ? c.name(QColor::HexRgb)
               : QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// `colour` moved `amount` (0..1) of the way towards `target`.
QColor sheetMix(const QColor& colour, const QColor& target, double amount) {
    const auto mix = [amount](int a, int b) { return int(a + (b - a) * amount + 0.5); };
    return QColor(mix(colour.red(), target.red()), mix(colour.green(), target.green()),
                  mix(colour.blue(), target.blue()));
}

// The edge of text fields and drop-downs. Their fill (background1) is told apart from a dialog's ground
// (background3) in the dark presets; where the two are nearly the same (the light ones), the edge is drawn a
// step towards the muted text so the field shows where it is.
QColor fieldEdge(const ThemeTokens& t) {
    const QColor ground = argb(t.background3);
    if (ThemeProvider::contrastRatio(t.background1, t.background3) >= 1.06) return ground;
    const QColor muted = argb(t.textMuted);
    const auto mix = [](int from, int to) { return from + (to - from) * 35 / 100; };
    return QColor(mix(ground.red(), muted.red()), mix(ground.green(), muted.green()), mix(ground.blue(), muted.blue()));
}

QString styleSheetFor(const ThemeTokens& t, const ColorScheme& s) {
    // Whole pixels: a slider dragged through fractions of a pixel leaves the sheet, and so the window, as it is.
    const QString r = QString::number(std::lround(t.cornerRadius));
    QString out;
    out += QStringLiteral("QWidget#qalmoraRoot, QWidget[page=\"true\"] { background: %1; }\n").arg(css(s.surface));
    out += QStringLiteral("QWidget { color: %1; }\nQLabel { background: transparent; }\n").arg(css(s.onSurface));
    out += QStringLiteral(
               "QWidget#overlayDialog { background: %1; border-radius: %2px; }\n"
               "QWidget#overlaySheet { background: %1; border-top-left-radius: %2px; border-top-right-radius: %2px; }\n"
               "QLabel#bottomMessage { background: %3; color: %4; border-radius: %5px; padding: 12px 16px; }\n")
               .arg(css(argb(t.background3)), r, css(s.onSurface), css(s.surface),
                    QString::number(std::min(std::lround(t.cornerRadius), 8L)));
    out += QStringLiteral("QLabel[muted=\"true\"] { color: %1; }\n").arg(css(s.onSurfaceVariant));
    out += QStringLiteral(
               "QPushButton { background: %1; color: %2; border: none; border-radius: %3px; padding: 8px 18px; }\n"
               "QPushButton:hover { background: %4; }\n"
               "QPushButton:disabled { background: %5; color: %6; }\n"
               "QPushButton[flat=\"true\"] { background: transparent; color: %1; }\n"
               "QPushButton[outlined=\"true\"] { background: transparent; color: %1; border: 1px solid %7; }\n"
               "QPushButton[flat=\"true\"]:hover, QPushButton[outlined=\"true\"]:hover { background: %8; }\n")
               .arg(css(s.primary), css(s.onPrimary), r, css(s.primary.lighter(112)), css(s.surfaceVariant),
                    css(s.onSurfaceVariant), css(s.outline), css(argb(t.background3)));
    out += QStringLiteral(
               "QLineEdit, QTextEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: %4px; padding: 6px 10px; selection-background-color: %5; }\n"
               "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: %5; }\n")
               .arg(css(argb(t.background1)), css(s.onSurface), css(fieldEdge(t)), r, css(s.primary));
    out +=
        QStringLiteral(
            "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 6px 10px; }\n"
            // The style's own drop-down button is a bevelled square that covers the rounded edge.
            "QComboBox::drop-down { border: none; background: transparent; width: 28px; }\n"
            "QComboBox::down-arrow { image: url(:/theme/drop_down_arrow.png); width: 10px; height: 6px; }\n"
            "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; }\n")
            .arg(css(argb(t.background1)), css(s.onSurface), css(fieldEdge(t)), r);
    // The chosen radio button carries the accent: the style's own mark is a faint dot on a dark window.
    out += QStringLiteral(
               "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px; border: 2px solid %1; }\n"
               "QRadioButton::indicator:checked { border-color: %2; background: qradialgradient(cx: 0.5, cy: 0.5,"
               " radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 %2, stop: 0.55 %2, stop: 0.6 transparent); }\n")
               .arg(css(s.onSurfaceVariant), css(s.primary));
    // A check box carries the accent as the radio buttons do: an edge in the muted text colour, and when ticked a
    // box of the accent with a tick in black or white, whichever reads on it. The styles' own box is a faint square
    // with a thin grey tick on a dark window. A disabled box keeps the two states apart, a step towards the page.
    const QColor dimmedFill = sheetMix(s.primary, s.surface, 0.45);
    const auto tick = [](const QColor& fill) {
        return ThemeProvider::textOn(fill) == QColor(Qt::white) ? QStringLiteral(":/theme/check_white.xpm")
                                                                : QStringLiteral(":/theme/check_black.xpm");
    };
    out += QStringLiteral(
               "QCheckBox::indicator { width: 12px; height: 12px; border-radius: 3px; border: 2px solid %1;"
               " background: transparent; }\n"
               "QCheckBox::indicator:checked { border-color: %2; background: %2; image: url(%3); }\n"
               "QCheckBox::indicator:disabled { border-color: %4; }\n"
               "QCheckBox::indicator:checked:disabled { border-color: %5; background: %5; image: url(%6); }\n")
               .arg(css(s.onSurfaceVariant), css(s.primary), tick(s.primary),
                    css(sheetMix(s.onSurfaceVariant, s.surface, 0.3)), css(dimmedFill), tick(dimmedFill));
    // A raised tool button's hover panel in the theme's colours rather than the platform's light square.
    out += QStringLiteral("QToolButton:hover { background: %1; border: none; border-radius: 4px; }\n")
               .arg(css(argb(t.background3)));
    out += QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 8px; }\n"
               "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }\n")
               .arg(css(argb(t.background3)));
    return out;
}

QString applicationStyleSheetFor(const ThemeTokens& t, const ColorScheme& s) {
    // The tooltip's ground is the dialogs' own: its edge keeps one that opens over a dialog from looking like a
    // piece of the dialog sticking out of it.
    return QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }\n")
        .arg(css(argb(t.background3)), css(s.onSurface), css(s.outline));
}

}  // namespace

MaterialTheme ThemeProvider::materialThemeFor(const ThemeTokens& tokens) {
    MaterialTheme theme;
    theme.dark = relativeLuminance(tokens.background2) < 0.5;
    theme.scheme = schemeFor(tokens, theme.dark);
    theme.palette = app_palette::fromTheme(tokens, theme.scheme);
    theme.styleSheet = styleSheetFor(tokens, theme.scheme);
    theme.applicationStyleSheet = applicationStyleSheetFor(tokens, theme.scheme);
    // Body text of the 2021 typography: 14 px; a family that is not there keeps the base font.
    const QFont base = QApplication::font();
    theme.font = font_library::fontFor(tokens.fontFamily, 14, base);
    return theme;
}
