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

    QPushButton* darkPresetButton() const { return _darkPreset; }
    QPushButton* lightPresetButton() const { return _lightPreset; }
    const std::vector<GradientTile*>& freeTiles() const { return _freeTiles; }
    const std::vector<GradientTile*>& premiumTiles() const { return _premiumTiles; }
    const std::vector<AccentSwatch*>& swatches() const { return _swatches; }
    ThemeSlider* cornerRadiusSlider() const { return _cornerRadius; }
    ThemeSlider* densitySlider() const { return _density; }
    ThemeSlider* opacitySlider() const { return _opacity; }
    QCheckBox* bubbleSwitch() const { return _bubbles; }
    const std::vector<QPushButton*>& fontChips() const { return _fontChips; }
    QLineEdit* wallpaperField() const { return _wallpaperUrl; }
    QPushButton* saveButton() const { return _save; }

protected:
    void retranslate(const L& l) override;

private:
    GradientTile* _gradientTile(const ThemeTokens& preset, bool locked);
    QWidget* _colorRow(QLabel* label, Argb current, const std::function<void(Argb)>& onPick);
    void _tapTile(GradientTile* tile);
    void _submitWallpaper();
    void _showDraft();
    void _showLocks();
    void _applyTheme();
    bool _premium() const;
    QCoro::Task<> _saveToAccount();

    ThemeTokens _draft;
    QLineEdit* _wallpaperUrl;

    QPushButton* _darkPreset;
    QPushButton* _lightPreset;
    QLabel* _gradientsHeading;
    QLabel* _premiumHeading;
    QLabel* _colorsHeading;
    QLabel* _accentLabel;
    QLabel* _layoutHeading;
    QLabel* _radiusLabel;
    QLabel* _densityLabel;
    QLabel* _fontHeading;
    QLabel* _wallpaperHeading;
    QLabel* _wallpaperLabel;
    QLabel* _opacityLabel;
    std::vector<GradientTile*> _freeTiles;
    std::vector<GradientTile*> _premiumTiles;
    std::vector<AccentSwatch*> _swatches;
    ThemeSlider* _cornerRadius;
    ThemeSlider* _density;
    ThemeSlider* _opacity;
    QCheckBox* _bubbles;
    std::vector<QPushButton*> _fontChips;
    QPushButton* _save;
};
