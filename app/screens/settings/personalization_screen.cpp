/*
 * Edits a draft copy of the active theme tokens and applies each change at once. Every control
 * funnels into `_update`, which replaces the draft with a function of it, refreshes every control
 * through `_showDraft` and starts applying the draft to the theme provider. The constructor builds
 * the sections in order: presets, free and premium gradient tiles, accent swatches, layout sliders
 * and the bubble box, font chips, wallpaper, and save. Application-state changes only move the
 * premium locks, and theme changes only restyle the font chips. Saving stores the draft on the
 * account and then adds it as a local preset.
 */
#include "screens/settings/personalization_screen.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/settings/gradient_tile.h"
#include "screens/settings/row_button.h"
#include "screens/settings/theme_presets.h"
#include "screens/settings/theme_slider.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/accent_swatch.h"
#include "widgets/bottom_message.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A row of the column with the page's side margins.
QHBoxLayout* addRow(QVBoxLayout* body, int spacing = 12) {
    auto* row = new QHBoxLayout;
    // 16 pixels on each side, the same side margins the other rows and labels use.
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(spacing);
    body->addLayout(row);
    return row;
}

// A row of the column that wraps onto further lines where the page is too narrow for all of its items (the tiles,
// the swatches, the font chips), so a narrow window shows every one of them.
FlowLayout* addFlow(QVBoxLayout* body, int spacing) {
    // The holder widget is needed because a flow layout has to live on a widget of its own, here
    // in the page's column.
    auto* holder = new QWidget(body->parentWidget());
    auto* flow = new FlowLayout(holder, spacing);
    flow->setContentsMargins(16, 4, 16, 4);
    body->addWidget(holder);
    return flow;
}

// The draft with the fields that `set` fills in replaced.
template <class Set>
ThemeTokens edited(const ThemeTokens& draft, Set set) {
    // Only the fields that `set` assigns are replaced; `copyWith` keeps every other field of the
    // draft.
    ThemeTokens::Changes changes;
    set(changes);
    return draft.copyWith(changes);
}

QLabel* addLabel(QVBoxLayout* body) {
    auto* label = new QLabel(body->parentWidget());
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(16, 8, 16, 0);
    body->addWidget(label);
    return label;
}

}  // namespace

PersonalizationScreen::PersonalizationScreen(AppContext& context, QWidget* parent)
    : SettingsPageFrame(context, QStringLiteral("PersonalizationScreen"), parent), _draft(context.theme.tokens()) {
    QWidget* column = body()->parentWidget();

    // 1. The built-in presets.
    auto* presets = addRow(body());
    _darkPreset = new QPushButton(column);
    _lightPreset = new QPushButton(column);
    for (auto* b : {_darkPreset, _lightPreset}) {
        b->setProperty("outlined", true);
        b->setCursor(Qt::PointingHandCursor);
        presets->addWidget(b, 1);
    }
    connect(_darkPreset, &QPushButton::clicked, this,
            [this] { _update([](const ThemeTokens&) { return ThemeTokens::darkPreset(); }); });
    connect(_lightPreset, &QPushButton::clicked, this,
            [this] { _update([](const ThemeTokens&) { return ThemeTokens::lightPreset(); }); });

    // 2.-3. The gradient strips; the premium one follows the user's flag.
    _gradientsHeading = addHeading();
    auto* freeRow = addFlow(body(), 10);
    for (const ThemeTokens& preset : theme_presets::freeGradients()) {
        _freeTiles.push_back(_gradientTile(preset, false));
        freeRow->addWidget(_freeTiles.back());
    }
    auto* premiumTitle = new QHBoxLayout;
    premiumTitle->setContentsMargins(0, 0, 0, 0);
    premiumTitle->setSpacing(0);
    _premiumHeading = addHeading();
    // `addHeading` placed the heading in the column. It is taken out again so that it can share a
    // row with the star.
    body()->removeWidget(_premiumHeading);
    premiumTitle->addWidget(_premiumHeading);
    auto* star = new MaterialIcon(icons::star, 14, column);
    star->setColor(argb(fixed_palette::gold));
    // Beside the heading's text, which sits inside the heading's own margins.
    const QMargins margins = _premiumHeading->contentsMargins();
    auto* starBox = new QVBoxLayout;
    // Uses the heading's own top and bottom margins, so the star centres on the heading's text
    // line and not on its whole box.
    starBox->setContentsMargins(4, margins.top(), 0, margins.bottom());
    starBox->addWidget(star, 0, Qt::AlignVCenter);
    premiumTitle->addLayout(starBox);
    premiumTitle->addStretch(1);
    body()->addLayout(premiumTitle);
    auto* premiumRow = addFlow(body(), 10);
    for (const ThemeTokens& preset : theme_presets::premiumGradients()) {
        // Locked from the premium flag at build time; `_showLocks` updates the tiles later when
        // the user changes.
        _premiumTiles.push_back(_gradientTile(preset, !_premium()));
        premiumRow->addWidget(_premiumTiles.back());
    }

    // 4. Accent.
    addDivider();
    _colorsHeading = addHeading();
    _accentLabel = new QLabel(column);
    _accentLabel->setTextFormat(Qt::PlainText);
    // The swatch that matches the draft's accent starts selected; a tapped swatch replaces only
    // the accent.
    body()->addWidget(_colorRow(_accentLabel, _draft.accent, [this](Argb colour) {
        _update(
            [colour](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.accent = colour; }); });
    }));

    // 5. Layout.
    addDivider();
    _layoutHeading = addHeading();
    _radiusLabel = addLabel(body());
    _cornerRadius = new ThemeSlider(theme_presets::kCornerRadius.min, theme_presets::kCornerRadius.max, column);
    addRow(body())->addWidget(_cornerRadius);
    // Each step of a slider goes through `_update`, so the theme follows the slider as it moves.
    connect(_cornerRadius, &ThemeSlider::moved, this, [this](double v) {
        _update([v](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.cornerRadius = v; }); });
    });
    _densityLabel = addLabel(body());
    _density = new ThemeSlider(theme_presets::kMessageDensity.min, theme_presets::kMessageDensity.max, column);
    addRow(body())->addWidget(_density);
    connect(_density, &ThemeSlider::moved, this, [this](double v) {
        _update(
            [v](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.messageDensity = v; }); });
    });
    _bubbles = new RowButton<QCheckBox>(column);
    _bubbles->setObjectName(QStringLiteral("bubbleStyle"));
    addRow(body())->addWidget(_bubbles);
    // `clicked` fires only on a user action; the `setChecked` call in `_showDraft` does not fire
    // it, so a refresh cannot loop back into `_update`.
    connect(_bubbles, &QCheckBox::clicked, this, [this](bool on) {
        _update([on](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.bubbleStyle = on; }); });
    });

    // 6. Fonts.
    addDivider();
    _fontHeading = addHeading();
    auto* fonts = addFlow(body(), 8);
    for (const QString& family : theme_presets::fonts()) {
        auto* chip = new QPushButton(family, column);
        chip->setObjectName(family);
        chip->setProperty("chip", true);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        _fontChips.push_back(chip);
        fonts->addWidget(chip);
        // Clicking a checkable chip toggles it first. `_showDraft` then checks only the chip for
        // the draft's family, so clicking the chosen chip leaves it checked.
        connect(chip, &QPushButton::clicked, this, [this, family] {
            _update([family](const ThemeTokens& d) {
                return edited(d, [&](ThemeTokens::Changes& c) { c.fontFamily = family; });
            });
        });
    }

    // 7. Wallpaper: the address is taken only when submitted.
    addDivider();
    _wallpaperHeading = addHeading();
    _wallpaperLabel = addLabel(body());
    // Filled once from the draft; `_showDraft` does not refresh it, so a later preset leaves the
    // typed text as it is.
    _wallpaperUrl = new QLineEdit(_draft.wallpaperUrl.value_or(QString()), column);
    _wallpaperUrl->setObjectName(QStringLiteral("wallpaperUrl"));
    _wallpaperUrl->setPlaceholderText(QStringLiteral("https://..."));
    addRow(body())->addWidget(_wallpaperUrl);
    // Only Return submits. Text that is typed without pressing Return changes nothing.
    connect(_wallpaperUrl, &QLineEdit::returnPressed, this, &PersonalizationScreen::_submitWallpaper);
    _opacityLabel = addLabel(body());
    _opacity = new ThemeSlider(theme_presets::kWallpaperOpacity.min, theme_presets::kWallpaperOpacity.max, column);
    addRow(body())->addWidget(_opacity);
    connect(_opacity, &ThemeSlider::moved, this, [this](double v) {
        _update(
            [v](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.wallpaperOpacity = v; }); });
    });

    // 8. Save as a named theme.
    addDivider();
    _save = new QPushButton(column);
    _save->setObjectName(QStringLiteral("saveToAccount"));
    _save->setCursor(Qt::PointingHandCursor);
    addRow(body())->addWidget(_save);
    // Runs detached; the click returns before the save finishes.
    connect(_save, &QPushButton::clicked, this, [this] { detach(_saveToAccount()); });
    body()->addStretch(1);

    // The page keeps its draft; only the premium strip follows the application state.
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        // Only a change of the current user matters here; the draft is never reset from the state.
        if (c.any(Change::CurrentUser)) _showLocks();
    });
    connect(&_context.theme, &ChangeNotifier::changed, this, &PersonalizationScreen::_applyTheme);
    // The controls are first set from the draft, then styled, then given their texts.
    _showDraft();
    _applyTheme();
    retranslateNow();
}

void PersonalizationScreen::retranslate(const L& l) {
    setTitle(l.themeTitle());
    _darkPreset->setText(l.themeDarkPreset());
    _lightPreset->setText(l.themeLightPreset());
    _gradientsHeading->setText(l.themeGradients());
    _premiumHeading->setText(l.themePremiumGradients());
    _colorsHeading->setText(l.themeColors());
    _accentLabel->setText(l.themeAccent());
    _layoutHeading->setText(l.themeLayout());
    _radiusLabel->setText(l.themeCornerRadius());
    _densityLabel->setText(l.themeMessageDensity());
    _bubbles->setText(l.themeBubbleStyle());
    _fontHeading->setText(l.themeFont());
    _wallpaperHeading->setText(l.themeWallpaper());
    _wallpaperLabel->setText(l.themeWallpaperUrl());
    _opacityLabel->setText(l.themeWallpaperOpacity());
    _save->setText(l.themeSaveToAccount());
}

void PersonalizationScreen::_update(const std::function<ThemeTokens(const ThemeTokens&)>& change) {
    // The draft is replaced before the apply starts, so the controls show the new value even while
    // the apply is still running. Example: a corner-radius step to 12 sets `_draft.cornerRadius`
    // to 12, moves the slider to 12, then applies.
    _draft = change(_draft);
    _showDraft();
    detach(_context.theme.apply(_draft));
}

GradientTile* PersonalizationScreen::_gradientTile(const ThemeTokens& preset, bool locked) {
    auto* tile = new GradientTile(preset, body()->parentWidget());
    tile->setLocked(locked);
    // Selected when the tile's preset name equals the draft's name.
    tile->setSelected(_draft.name == preset.name);
    connect(tile, &GradientTile::tapped, this, [this, tile] { _tapTile(tile); });
    return tile;
}

QWidget* PersonalizationScreen::_colorRow(QLabel* label, Argb current, const std::function<void(Argb)>& onPick) {
    auto* row = new QWidget(body()->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(10);
    label->setParent(row);
    label->setMinimumWidth(80);
    layout->addWidget(label, 0, Qt::AlignTop);
    auto* swatches = new QWidget(row);
    auto* flow = new FlowLayout(swatches, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    for (Argb colour : theme_presets::kAccentSwatches) {
        auto* swatch = new AccentSwatch(colour, 28, swatches);
        swatch->setSelected(colour == current);
        _swatches.push_back(swatch);
        flow->addWidget(swatch);
        // `onPick` is captured by copy, so the lambda keeps working after `_colorRow` returns.
        connect(swatch, &AccentSwatch::tapped, this, [onPick, colour] { onPick(colour); });
    }
    layout->addWidget(swatches, 1);
    return row;
}

void PersonalizationScreen::_tapTile(GradientTile* tile) {
    // A locked tile only shows the premium message; the draft and the theme stay as they were.
    if (tile->isLocked()) {
        BottomMessage::show(this, texts().themePremiumLocked(), BottomMessage::kDefaultDuration,
                            _context.state.clock());
        return;
    }
    const ThemeTokens preset = tile->preset();
    // The whole preset replaces the draft, as the built-in presets do.
    _update([preset](const ThemeTokens&) { return preset; });
}

void PersonalizationScreen::_submitWallpaper() {
    const QString text = _wallpaperUrl->text().trimmed();
    // copyWith cannot clear a field, so the wallpaper is set on a full copy of the draft.
    _update([text](const ThemeTokens& d) {
        ThemeTokens next = d;
        next.wallpaperUrl = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        return next;
    });
}

void PersonalizationScreen::_showDraft() {
    // Matched by name, so a draft whose name equals a preset's name selects that tile.
    for (auto* tile : _freeTiles) tile->setSelected(_draft.name == tile->preset().name);
    for (auto* tile : _premiumTiles) tile->setSelected(_draft.name == tile->preset().name);
    for (auto* swatch : _swatches) swatch->setSelected(swatch->colour() == _draft.accent);
    _cornerRadius->showValue(_draft.cornerRadius);
    _density->showValue(_draft.messageDensity);
    _opacity->showValue(_draft.wallpaperOpacity);
    _bubbles->setChecked(_draft.bubbleStyle);
    // Each chip's object name is its font family, set when the chip is built.
    for (auto* chip : _fontChips) chip->setChecked(chip->objectName() == _draft.fontFamily);
}

bool PersonalizationScreen::_premium() const {
    // With no signed-in user this is false, so the premium tiles are locked.
    return _context.state.currentUser && _context.state.currentUser->isPremium;
}

void PersonalizationScreen::_showLocks() {
    const bool locked = !_premium();
    for (auto* tile : _premiumTiles) tile->setLocked(locked);
}

void PersonalizationScreen::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    const MaterialTheme& theme = _context.theme.theme();
    const QString outline = theme.scheme.outline.name();
    const QString text = QColor::fromRgba(t.textPrimary).name();
    const QString chip =
        QStringLiteral(
            "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 8px;"
            " padding: 6px 14px; } QPushButton:checked { background: %3; color: %4; border-color: %3; }")
            .arg(text, outline, theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name());
    // A step of a slider on this page leaves the chips' colours as they were: they are not polished again.
    for (auto* c : _fontChips) setStyleSheetIfChanged(c, chip);
}

QCoro::Task<> PersonalizationScreen::_saveToAccount() {
    // Guards the page across the await; the page may be destroyed before the save answers.
    QPointer self(this);
    ApiClient& api = _context.state.api;
    // The name and the JSON are taken from the draft before the request starts, so the request is
    // unaffected by edits made while it runs.
    const QString name = _draft.name;
    auto saved = api.saveTheme(name, _draft.toJson());
    try {
        co_await saved;
    } catch (...) {
        // A failed save shows nothing and adds nothing; the active theme is not affected.
        co_return;
    }
    // A destroyed page stops here and adds no preset.
    if (!self) co_return;
    // Added only after a successful save.
    _context.theme.addPreset(_draft);
    BottomMessage::show(this, texts().themeSaved(), BottomMessage::kDefaultDuration, _context.state.clock());
}
