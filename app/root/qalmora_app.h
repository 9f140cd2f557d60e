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
        std::function<std::unique_ptr<ShellSession>()> session;
    };
    static Dependencies defaultDependencies();

    explicit QalmoraApp(Dependencies deps = defaultDependencies(), QWidget* parent = nullptr);
    ~QalmoraApp() override;

    ThemeProvider& themeProvider();
    LocaleProvider& localeProvider();
    ShellSession& session();
    // The shared objects the screens receive; the first call creates the application state.
    AppContext& context();
    Navigator* navigator() const { return navigator_; }
    AppLockGate* lockGate() const { return gate_; }

    // The language code in force ("de", "en" or "pl").
    QString activeLanguage() const;

protected:
    void changeEvent(QEvent* event) override;
    // Esc with no widget of a page in focus still leaves the top page.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyTheme(bool animated);
    void applyTokens(const ThemeTokens& tokens);
    void applyLocale();

    Dependencies deps_;
    std::unique_ptr<ThemeProvider> theme_;
    std::unique_ptr<ShellSession> session_;
    std::unique_ptr<LocaleProvider> locale_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<ThemeTokens> shownTokens_;
    QPointer<QVariantAnimation> animation_;
    Navigator* navigator_ = nullptr;
    AppLockGate* gate_ = nullptr;
};
