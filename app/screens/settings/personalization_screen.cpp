#include "screens/settings/personalization_screen.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/settings/accent_swatch.h"
#include "screens/settings/gradient_tile.h"
#include "screens/settings/row_button.h"
#include "screens/settings/settings_style.h"
#include "screens/settings/theme_presets.h"
#include "screens/settings/theme_slider.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/material_icon.h"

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
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(spacing);
    body->addLayout(row);
    return row;
}

// The draft with the fields that `set` fills in replaced.
template <class Set>
ThemeTokens edited(const ThemeTokens& draft, Set set) {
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
    darkPreset_ = new QPushButton(column);
    lightPreset_ = new QPushButton(column);
    for (auto* b : {darkPreset_, lightPreset_}) {
        b->setProperty("outlined", true);
        b->setCursor(Qt::PointingHandCursor);
        presets->addWidget(b, 1);
    }
    connect(darkPreset_, &QPushButton::clicked, this,
            [this] { _update([](const ThemeTokens&) { return ThemeTokens::darkPreset(); }); });
    connect(lightPreset_, &QPushButton::clicked, this,
            [this] { _update([](const ThemeTokens&) { return ThemeTokens::lightPreset(); }); });

    // 2.-3. The gradient strips; the premium one follows the user's flag.
    gradientsHeading_ = addHeading();
    auto* freeRow = addRow(body(), 10);
    for (const ThemeTokens& preset : theme_presets::freeGradients()) {
        freeTiles_.push_back(_gradientTile(preset, false));
        freeRow->addWidget(freeTiles_.back());
    }
    freeRow->addStretch(1);
    auto* premiumTitle = new QHBoxLayout;
    premiumTitle->setContentsMargins(0, 0, 0, 0);
    premiumTitle->setSpacing(0);
    premiumHeading_ = addHeading();
    body()->removeWidget(premiumHeading_);
    premiumTitle->addWidget(premiumHeading_);
    auto* star = new MaterialIcon(icons::star, 14, column);
    star->setColor(settings_style::kGold);
    // Beside the heading's text, which sits inside the heading's own margins.
    const QMargins margins = premiumHeading_->contentsMargins();
    auto* starBox = new QVBoxLayout;
    starBox->setContentsMargins(4, margins.top(), 0, margins.bottom());
    starBox->addWidget(star, 0, Qt::AlignVCenter);
    premiumTitle->addLayout(starBox);
    premiumTitle->addStretch(1);
    body()->addLayout(premiumTitle);
    auto* premiumRow = addRow(body(), 10);
    for (const ThemeTokens& preset : theme_presets::premiumGradients()) {
        premiumTiles_.push_back(_gradientTile(preset, !premium()));
        premiumRow->addWidget(premiumTiles_.back());
    }
    premiumRow->addStretch(1);

    // 4. Accent.
    addDivider();
    colorsHeading_ = addHeading();
    accentLabel_ = new QLabel(column);
    accentLabel_->setTextFormat(Qt::PlainText);
    body()->addWidget(_colorRow(accentLabel_, _draft.accent, [this](Argb colour) {
        _update(
            [colour](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.accent = colour; }); });
    }));

    // 5. Layout.
    addDivider();
    layoutHeading_ = addHeading();
    radiusLabel_ = addLabel(body());
    cornerRadius_ = new ThemeSlider(theme_presets::kCornerRadius.min, theme_presets::kCornerRadius.max, column);
    addRow(body())->addWidget(cornerRadius_);
    connect(cornerRadius_, &ThemeSlider::moved, this, [this](double v) {
        _update([v](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.cornerRadius = v; }); });
    });
    densityLabel_ = addLabel(body());
    density_ = new ThemeSlider(theme_presets::kMessageDensity.min, theme_presets::kMessageDensity.max, column);
    addRow(body())->addWidget(density_);
    connect(density_, &ThemeSlider::moved, this, [this](double v) {
        _update(
            [v](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.messageDensity = v; }); });
    });
    bubbles_ = new RowButton<QCheckBox>(column);
    bubbles_->setObjectName(QStringLiteral("bubbleStyle"));
    addRow(body())->addWidget(bubbles_);
    connect(bubbles_, &QCheckBox::clicked, this, [this](bool on) {
        _update([on](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.bubbleStyle = on; }); });
    });

    // 6. Fonts.
    addDivider();
    fontHeading_ = addHeading();
    auto* fonts = addRow(body(), 8);
    for (const QString& family : theme_presets::fonts()) {
        auto* chip = new QPushButton(family, column);
        chip->setObjectName(family);
        chip->setProperty("chip", true);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        fontChips_.push_back(chip);
        fonts->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, [this, family] {
            _update([family](const ThemeTokens& d) {
                return edited(d, [&](ThemeTokens::Changes& c) { c.fontFamily = family; });
            });
        });
    }
    fonts->addStretch(1);

    // 7. Wallpaper: the address is taken only when submitted.
    addDivider();
    wallpaperHeading_ = addHeading();
    wallpaperLabel_ = addLabel(body());
    _wallpaperUrl = new QLineEdit(_draft.wallpaperUrl.value_or(QString()), column);
    _wallpaperUrl->setObjectName(QStringLiteral("wallpaperUrl"));
    _wallpaperUrl->setPlaceholderText(QStringLiteral("https://..."));
    addRow(body())->addWidget(_wallpaperUrl);
    connect(_wallpaperUrl, &QLineEdit::returnPressed, this, &PersonalizationScreen::submitWallpaper);
    opacityLabel_ = addLabel(body());
    opacity_ = new ThemeSlider(theme_presets::kWallpaperOpacity.min, theme_presets::kWallpaperOpacity.max, column);
    addRow(body())->addWidget(opacity_);
    connect(opacity_, &ThemeSlider::moved, this, [this](double v) {
        _update(
            [v](const ThemeTokens& d) { return edited(d, [&](ThemeTokens::Changes& c) { c.wallpaperOpacity = v; }); });
    });

    // 8. Save as a named theme.
    addDivider();
    save_ = new QPushButton(column);
    save_->setObjectName(QStringLiteral("saveToAccount"));
    save_->setCursor(Qt::PointingHandCursor);
    addRow(body())->addWidget(save_);
    connect(save_, &QPushButton::clicked, this, [this] { detach(saveToAccount()); });
    body()->addStretch(1);

    // The page keeps its draft; only the premium strip follows the application state.
    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(Change::CurrentUser)) showLocks();
    });
    connect(&context_.theme, &ChangeNotifier::changed, this, &PersonalizationScreen::applyTheme);
    showDraft();
    applyTheme();
    retranslateNow();
}

void PersonalizationScreen::retranslate(const L& l) {
    setTitle(l.themeTitle());
    darkPreset_->setText(l.themeDarkPreset());
    lightPreset_->setText(l.themeLightPreset());
    gradientsHeading_->setText(l.themeGradients());
    premiumHeading_->setText(l.themePremiumGradients());
    colorsHeading_->setText(l.themeColors());
    accentLabel_->setText(l.themeAccent());
    layoutHeading_->setText(l.themeLayout());
    radiusLabel_->setText(l.themeCornerRadius());
    densityLabel_->setText(l.themeMessageDensity());
    bubbles_->setText(l.themeBubbleStyle());
    fontHeading_->setText(l.themeFont());
    wallpaperHeading_->setText(l.themeWallpaper());
    wallpaperLabel_->setText(l.themeWallpaperUrl());
    opacityLabel_->setText(l.themeWallpaperOpacity());
    save_->setText(l.themeSaveToAccount());
}

void PersonalizationScreen::_update(const std::function<ThemeTokens(const ThemeTokens&)>& change) {
    _draft = change(_draft);
    showDraft();
    detach(context_.theme.apply(_draft));
}

GradientTile* PersonalizationScreen::_gradientTile(const ThemeTokens& preset, bool locked) {
    auto* tile = new GradientTile(preset, body()->parentWidget());
    tile->setLocked(locked);
    tile->setSelected(_draft.name == preset.name);
    connect(tile, &GradientTile::tapped, this, [this, tile] { tapTile(tile); });
    return tile;
}

QWidget* PersonalizationScreen::_colorRow(QLabel* label, Argb current, const std::function<void(Argb)>& onPick) {
    auto* row = new QWidget(body()->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(10);
    label->setParent(row);
    label->setMinimumWidth(80);
    layout->addWidget(label);
    for (Argb colour : theme_presets::kAccentSwatches) {
        auto* swatch = new AccentSwatch(colour, row);
        swatch->setRinged(colour == current);
        swatches_.push_back(swatch);
        layout->addWidget(swatch);
        connect(swatch, &AccentSwatch::tapped, this, [onPick, colour] { onPick(colour); });
    }
    layout->addStretch(1);
    return row;
}

void PersonalizationScreen::tapTile(GradientTile* tile) {
    if (tile->isLocked()) {
        BottomMessage::show(this, texts().themePremiumLocked(), BottomMessage::kDefaultDuration,
                            context_.state.clock());
        return;
    }
    const ThemeTokens preset = tile->preset();
    _update([preset](const ThemeTokens&) { return preset; });
}

void PersonalizationScreen::submitWallpaper() {
    const QString text = _wallpaperUrl->text().trimmed();
    // copyWith cannot clear a field, so the wallpaper is set on a full copy of the draft.
    _update([text](const ThemeTokens& d) {
        ThemeTokens next = d;
        next.wallpaperUrl = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        return next;
    });
}

void PersonalizationScreen::showDraft() {
    for (auto* tile : freeTiles_) tile->setSelected(_draft.name == tile->preset().name);
    for (auto* tile : premiumTiles_) tile->setSelected(_draft.name == tile->preset().name);
    for (auto* swatch : swatches_) swatch->setRinged(swatch->colour() == _draft.accent);
    cornerRadius_->showValue(_draft.cornerRadius);
    density_->showValue(_draft.messageDensity);
    opacity_->showValue(_draft.wallpaperOpacity);
    bubbles_->setChecked(_draft.bubbleStyle);
    for (auto* chip : fontChips_) chip->setChecked(chip->objectName() == _draft.fontFamily);
}

bool PersonalizationScreen::premium() const {
    return context_.state.currentUser && context_.state.currentUser->isPremium;
}

void PersonalizationScreen::showLocks() {
    const bool locked = !premium();
    for (auto* tile : premiumTiles_) tile->setLocked(locked);
}

void PersonalizationScreen::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    const MaterialTheme theme = ThemeProvider::materialThemeFor(t);
    const QString outline = theme.scheme.outline.name();
    const QString text = QColor::fromRgba(t.textPrimary).name();
    const QString chip =
        QStringLiteral(
            "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 8px;"
            " padding: 6px 14px; } QPushButton:checked { background: %3; color: %4; border-color: %3; }")
            .arg(text, outline, theme.scheme.primaryContainer.name(), theme.scheme.onPrimaryContainer.name());
    for (auto* c : fontChips_) c->setStyleSheet(chip);
}

QCoro::Task<> PersonalizationScreen::saveToAccount() {
    QPointer self(this);
    ApiClient& api = context_.state.api;
    const QString name = _draft.name;
    auto saved = api.saveTheme(name, _draft.toJson());
    try {
        co_await saved;
    } catch (...) {
        // A failed save shows nothing and adds nothing; the active theme is not affected.
        co_return;
    }
    if (!self) co_return;
    context_.theme.addPreset(_draft);
    BottomMessage::show(this, texts().themeSaved(), BottomMessage::kDefaultDuration, context_.state.clock());
}
