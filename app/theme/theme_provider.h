#pragma once
// Holds the active theme and the presets, keeps the theme in the preference "active_theme", saves it to the account
// 800 ms after the last change, loads the account's theme after sign-in and turns the tokens into the widget theme,
// which it holds until the tokens change: every screen reads the palette, the scheme and the derived colours here.

#include "core/change_notifier.h"
#include "core/clock.h"
#include "theme/material_theme.h"
#include "theme/theme_account_api.h"
#include "theme/theme_tokens.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class ThemeProvider : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSaveDelay{800};

    explicit ThemeProvider(std::unique_ptr<ThemeAccountApi> api, Clock& clock = Clock::system(),
                           QObject* parent = nullptr);
    ~ThemeProvider() override;

    const ThemeTokens& tokens() const { return _tokens; }
    // The widget theme of the active tokens, made at the first read after a change of what it is made of and held
    // until the next: a step of the density or a fraction of a pixel of the corner radius keeps it.
    const MaterialTheme& theme() const;
    // How many widget themes the provider has made so far.
    int themesMade() const { return _themesMade; }
    // Error, on-accent, on-error and edge of the active theme.
    const DerivedColours& colours() const { return theme().colours; }
    const std::vector<ThemeTokens>& presets() const { return _presets; }
    bool pendingSave() const { return _pendingSave; }

    QCoro::Task<> loadFromPrefs();
    QCoro::Task<> apply(ThemeTokens tokens);
    // Sends a waiting account save at once (the application is going to the background); returns at once.
    void flushPendingSave();
    // Never fails: a save that fails is lost, the local copy stays.
    QCoro::Task<> _saveToAccount(ThemeTokens tokens);
    // Never fails: anything unusable leaves the active theme as it is.
    QCoro::Task<> loadFromServer();
    void addPreset(ThemeTokens tokens);
    // At sign-out: the look goes back to the dark preset and the built-in presets, the stored theme is removed, a
    // waiting account save is dropped and an account load still under way is ignored when it answers, so nothing of
    // one account's look shows to the next.
    void resetForSignOut();
    // Cancels the save timer; a pending save is dropped. Also done on destruction.
    void dispose();

    // WCAG 2.0 relative luminance of an sRGB colour.
    static double relativeLuminance(Argb colour);
    // WCAG 2.0 contrast ratio of two colours: 1 (the same) to 21 (black on white), whichever is lighter.
    static double contrastRatio(Argb a, Argb b);
    // Black or white, whichever reads better on `fill`: the colour of text and icons on an accent or error fill.
    static QColor textOn(const QColor& fill);
    // The widget theme of any tokens: the root window's theme animation steps through themes between two.
    static MaterialTheme materialThemeFor(const ThemeTokens& tokens);

private:
    // Every change of the active tokens goes through here, so the held theme never outlives them.
    void _setTokens(ThemeTokens tokens);

    std::unique_ptr<ThemeAccountApi> _api;
    Clock& _clock;
    ThemeTokens _tokens = ThemeTokens::darkPreset();
    mutable std::optional<MaterialTheme> _theme;
    mutable int _themesMade = 0;
    std::vector<ThemeTokens> _presets{ThemeTokens::darkPreset(), ThemeTokens::lightPreset()};
    std::unique_ptr<Timer> _saveTimer;
    bool _pendingSave = false;
    bool _disposed = false;
    // Bumped at every sign-out: an account load that started before it does not apply.
    quint64 _accountEpoch = 0;
};
