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
        _setTokens(ThemeTokens::decode(stored->toUtf8()));
    } catch (const AppError& e) {
        qWarning("theme: ignoring the stored theme: %s", e.what());
        co_return;
    }
    notifyListeners();
}

QCoro::Task<> ThemeProvider::apply(ThemeTokens tokens) {
    _setTokens(tokens);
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
    _setTokens(std::move(loaded));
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
    _setTokens(ThemeTokens::darkPreset());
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

void ThemeProvider::_setTokens(ThemeTokens tokens) {
    if (!tokens.sameWidgetTheme(_tokens)) _theme.reset();
    _tokens = std::move(tokens);
}

const MaterialTheme& ThemeProvider::theme() const {
    if (!_theme) {
        _theme = materialThemeFor(_tokens);
        ++_themesMade;
    }
    return *_theme;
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
    s.primaryContainer = tone(seed, dark ? 0.30 : 0.90);
    s.onPrimaryContainer = tone(seed, dark ? 0.90 : 0.10);
    s.secondary = tone(seed, dark ? 0.75 : 0.40, 0.35);
    s.onSecondary = onColour(s.secondary);
    s.surface = argb(t.background2);
    s.onSurface = argb(t.textPrimary);
    s.surfaceVariant = argb(t.background3);
    s.onSurfaceVariant = argb(t.textMuted);
    s.outline = argb(t.textMuted);
    s.scrim = QColor(0, 0, 0, 140);
    return s;
}

// The red every error colour starts from.
constexpr Argb kErrorSeed = 0xFFF44336;

// The seed red, its lightness moved a step at a time (up on a dark theme, down on a light one) until it reads at
// 4.5:1 on every ground an error line stands on: the page (background2), a dialog (background3) and the sign-in,
// lock and call screens (background0). A set of grounds no red reads on gets the last step.
QColor errorRed(const ThemeTokens& t, bool dark) {
    const auto reads = [&t](const QColor& c) {
        return std::min({ThemeProvider::contrastRatio(c.rgba(), t.background0),
                         ThemeProvider::contrastRatio(c.rgba(), t.background2),
                         ThemeProvider::contrastRatio(c.rgba(), t.background3)}) >= 4.5;
    };
    QColor red = argb(kErrorSeed);
    float h, s, l, a;
    red.getHslF(&h, &s, &l, &a);
    for (int step = 0; step < 100 && !reads(red); ++step) {
        l = std::clamp(l + (dark ? 0.01f : -0.01f), 0.0f, 1.0f);
        red = QColor::fromHslF(h, s, l, 1.0f);
    }
    return red;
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

QString styleSheetFor(const ThemeTokens& t, const ColorScheme& s, const DerivedColours& d) {
    // Whole pixels: a slider dragged through fractions of a pixel leaves the sheet, and so the window, as it is.
    const QString r = QString::number(std::lround(t.cornerRadius));
    QString out;
    out += QStringLiteral("QWidget#qalmoraRoot, QWidget[page=\"true\"] { background: %1; }\n").arg(hexArgb(s.surface));
    out += QStringLiteral("QWidget { color: %1; }\nQLabel { background: transparent; }\n").arg(hexArgb(s.onSurface));
    out += QStringLiteral(
               "QWidget#overlayDialog { background: %1; border-radius: %2px; }\n"
               "QWidget#overlaySheet { background: %1; border-top-left-radius: %2px; border-top-right-radius: %2px; }\n"
               "QLabel#bottomMessage { background: %3; color: %4; border-radius: %5px; padding: 12px 16px; }\n")
               .arg(hexArgb(argb(t.background3)), r, hexArgb(s.onSurface), hexArgb(s.surface),
                    QString::number(std::min(std::lround(t.cornerRadius), 8L)));
    out += QStringLiteral("QLabel[muted=\"true\"] { color: %1; }\n").arg(hexArgb(s.onSurfaceVariant));
    // Error lines carry the property and follow the theme without a sheet of their own.
    out += QStringLiteral("QLabel[error=\"true\"] { color: %1; }\n").arg(hexArgb(d.error));
    out +=
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: %3px; padding: 8px 18px; }\n"
            "QPushButton:hover { background: %4; }\n"
            "QPushButton:disabled { background: %5; color: %6; }\n"
            "QPushButton[flat=\"true\"] { background: transparent; color: %1; }\n"
            "QPushButton[outlined=\"true\"] { background: transparent; color: %1; border: 1px solid %7; }\n"
            "QPushButton[flat=\"true\"]:hover, QPushButton[outlined=\"true\"]:hover { background: %8; }\n")
            .arg(hexArgb(s.primary), hexArgb(d.onAccent), r, hexArgb(s.primary.lighter(112)), hexArgb(s.surfaceVariant),
                 hexArgb(s.onSurfaceVariant), hexArgb(s.outline), hexArgb(argb(t.background3)));
    out += QStringLiteral(
               "QLineEdit, QTextEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: %4px; padding: 6px 10px; selection-background-color: %5; }\n"
               "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: %5; }\n")
               .arg(hexArgb(argb(t.background1)), hexArgb(s.onSurface), hexArgb(d.edge), r, hexArgb(s.primary));
    out +=
        QStringLiteral(
            "QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 6px 10px; }\n"
            // The style's own drop-down button is a bevelled square that covers the rounded edge.
            "QComboBox::drop-down { border: none; background: transparent; width: 28px; }\n"
            "QComboBox::down-arrow { image: url(:/theme/drop_down_arrow.png); width: 10px; height: 6px; }\n"
            "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; }\n")
            .arg(hexArgb(argb(t.background1)), hexArgb(s.onSurface), hexArgb(d.edge), r);
    // The chosen radio button carries the accent: the style's own mark is a faint dot on a dark window.
    out += QStringLiteral(
               "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px; border: 2px solid %1; }\n"
               "QRadioButton::indicator:checked { border-color: %2; background: qradialgradient(cx: 0.5, cy: 0.5,"
               " radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 %2, stop: 0.55 %2, stop: 0.6 transparent); }\n")
               .arg(hexArgb(s.onSurfaceVariant), hexArgb(s.primary));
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
               .arg(hexArgb(s.onSurfaceVariant), hexArgb(s.primary), tick(s.primary),
                    hexArgb(sheetMix(s.onSurfaceVariant, s.surface, 0.3)), hexArgb(dimmedFill), tick(dimmedFill));
    // What destroys or ends something: an outlined or a filled button in the error red, hovered or not.
    out += QStringLiteral(
               "QPushButton[danger=\"outlined\"], QPushButton[danger=\"outlined\"]:hover { background: transparent;"
               " color: %1; border: 1px solid %1; }\n"
               "QPushButton[danger=\"filled\"], QPushButton[danger=\"filled\"]:hover { background: %1; color: %2; }\n")
               .arg(hexArgb(d.error), hexArgb(d.onError));
    // A raised tool button's hover panel in the theme's colours rather than the platform's light square.
    out += QStringLiteral("QToolButton:hover { background: %1; border: none; border-radius: 4px; }\n")
               .arg(hexArgb(argb(t.background3)));
    out += QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 8px; }\n"
               "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }\n")
               .arg(hexArgb(argb(t.background3)));
    return out;
}

QString applicationStyleSheetFor(const ThemeTokens& t, const ColorScheme& s) {
    // The tooltip's ground is the dialogs' own: its edge keeps one that opens over a dialog from looking like a
    // piece of the dialog sticking out of it.
    return QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }\n")
        .arg(hexArgb(argb(t.background3)), hexArgb(s.onSurface), hexArgb(s.outline));
}

}  // namespace

MaterialTheme ThemeProvider::materialThemeFor(const ThemeTokens& tokens) {
    MaterialTheme theme;
    theme.dark = relativeLuminance(tokens.background2) < 0.5;
    theme.scheme = schemeFor(tokens, theme.dark);
    theme.colours.error = errorRed(tokens, theme.dark);
    theme.colours.onError = onColour(theme.colours.error);
    theme.colours.onAccent = onColour(theme.scheme.primary);
    theme.colours.edge = fieldEdge(tokens);
    theme.palette = app_palette::fromTheme(tokens, theme.scheme, theme.colours);
    theme.styleSheet = styleSheetFor(tokens, theme.scheme, theme.colours);
    theme.applicationStyleSheet = applicationStyleSheetFor(tokens, theme.scheme);
    // Body text of the 2021 typography: 14 px; a family that is not there keeps the base font.
    const QFont base = QApplication::font();
    theme.font = font_library::fontFor(tokens.fontFamily, 14, base);
    return theme;
}
