#pragma once
// The root of the window. It owns the three shared objects for the life of the process (the theme provider, the
// application state, the locale provider), applies the theme and the language to the whole widget tree, and holds
// the page stack whose first page is the lock gate with the router.

#include "root/shell_session.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

struct AppContext;
class AppLockGate;
class LocaleProvider;
class Navigator;
class QVariantAnimation;
class ThemeAccountApi;
class ThemeProvider;
struct ThemeTokens;

class QalmoraApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThemeAnimationMs = 200;

    struct Dependencies {
        // The theme provider's own account client.
        std::function<std::unique_ptr<ThemeAccountApi>()> themeApi;
        // Builds the application state; called at the router's first lookup.
        std::function<OwnedSession()> session;
    };
    static Dependencies defaultDependencies();

    explicit QalmoraApp(Dependencies deps = defaultDependencies(), QWidget* parent = nullptr);
    ~QalmoraApp() override;

    ThemeProvider& themeProvider();
    LocaleProvider& localeProvider();
    ShellSession& session();
    // The shared objects the screens receive; the first call creates the application state.
    AppContext& context();
    Navigator* navigator() const { return _navigator; }
    AppLockGate* lockGate() const { return _gate; }

    // The language code in force ("de", "en" or "pl").
    QString activeLanguage() const;

protected:
    void changeEvent(QEvent* event) override;
    // Esc with no widget of a page in focus still leaves the top page.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _applyTheme(bool animated);
    void _applyTokens(const ThemeTokens& tokens);
    void _applyLocale();

    Dependencies _deps;
    std::unique_ptr<ThemeProvider> _theme;
    std::unique_ptr<ShellSession> _session;
    AppState* _state = nullptr;  // owned by _session
    std::unique_ptr<LocaleProvider> _locale;
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<ThemeTokens> _shownTokens;
    QPointer<QVariantAnimation> _animation;
    Navigator* _navigator = nullptr;
    AppLockGate* _gate = nullptr;
};
