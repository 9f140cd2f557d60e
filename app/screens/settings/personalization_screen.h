#pragma once
// The theme editor. It edits one copy of the active theme, the draft; every change is applied at once through the
// theme provider, which stores it and saves it to the account. A button also stores the draft as a named theme.

#include "screens/settings/settings_page_frame.h"
#include "theme/theme_tokens.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class AccentSwatch;
class GradientTile;
class QCheckBox;
class QLineEdit;
class QPushButton;
class ThemeSlider;

class PersonalizationScreen : public SettingsPageFrame {
    Q_OBJECT
public:
    explicit PersonalizationScreen(AppContext& context, QWidget* parent = nullptr);

    const ThemeTokens& draft() const { return _draft; }

    // The one path of every edit: `change` maps the old draft to the new one.
    void _update(const std::function<ThemeTokens(const ThemeTokens&)>& change);

    QPushButton* darkPresetButton() const { return darkPreset_; }
    QPushButton* lightPresetButton() const { return lightPreset_; }
    const std::vector<GradientTile*>& freeTiles() const { return freeTiles_; }
    const std::vector<GradientTile*>& premiumTiles() const { return premiumTiles_; }
    const std::vector<AccentSwatch*>& swatches() const { return swatches_; }
    ThemeSlider* cornerRadiusSlider() const { return cornerRadius_; }
    ThemeSlider* densitySlider() const { return density_; }
    ThemeSlider* opacitySlider() const { return opacity_; }
    QCheckBox* bubbleSwitch() const { return bubbles_; }
    const std::vector<QPushButton*>& fontChips() const { return fontChips_; }
    QLineEdit* wallpaperField() const { return _wallpaperUrl; }
    QPushButton* saveButton() const { return save_; }

protected:
    void retranslate(const L& l) override;

private:
    GradientTile* _gradientTile(const ThemeTokens& preset, bool locked);
    QWidget* _colorRow(QLabel* label, Argb current, const std::function<void(Argb)>& onPick);
    void tapTile(GradientTile* tile);
    void submitWallpaper();
    void showDraft();
    void showLocks();
    void applyTheme();
    bool premium() const;
    QCoro::Task<> saveToAccount();

    ThemeTokens _draft;
    QLineEdit* _wallpaperUrl;

    QPushButton* darkPreset_;
    QPushButton* lightPreset_;
    QLabel* gradientsHeading_;
    QLabel* premiumHeading_;
    QLabel* colorsHeading_;
    QLabel* accentLabel_;
    QLabel* layoutHeading_;
    QLabel* radiusLabel_;
    QLabel* densityLabel_;
    QLabel* fontHeading_;
    QLabel* wallpaperHeading_;
    QLabel* wallpaperLabel_;
    QLabel* opacityLabel_;
    std::vector<GradientTile*> freeTiles_;
    std::vector<GradientTile*> premiumTiles_;
    std::vector<AccentSwatch*> swatches_;
    ThemeSlider* cornerRadius_;
    ThemeSlider* density_;
    ThemeSlider* opacity_;
    QCheckBox* bubbles_;
    std::vector<QPushButton*> fontChips_;
    QPushButton* save_;
};
