#pragma once
// What a screen test starts from: a scripted service on loopback, an application state on it in virtual time (memory
// secure store, memory preferences), the theme and locale providers, and a window that carries the language scope
// and the theme the way the client's root does, so a screen built in it finds L::of, OverlayHost and Navigator.
// Link the suite with qalmora_scripted_service.
//
//   ScreenFixture f;
//   auto* screen = f.show(new AuthScreen(f.context));
//   f.service.reply("POST", "/auth/login", scripted::Reply::error(401, "invalid_credentials"));
//   f.grab(screen, "auth-error.png");   // written under QALMORA_SCREENSHOT_DIR when that is set

#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "scripted/scripted_service.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/settle_requests.h"
#include "theme/rest_theme_account_api.h"
#include "theme/theme_provider.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>

struct ScreenFixture {
    std::shared_ptr<MemorySecureStore> store = installStore();
    scripted::Service service;
    FakeClock clock;
    AppState state{service.restBase(), service.gatewayUrl(), clock};
    // The theme provider's own REST client (the provider owns it), kept so its last requests can settle too.
    ApiClient* themeClient = nullptr;
    ThemeProvider theme{makeThemeApi(), clock};
    LocaleProvider locale;
    AppContext context{state, theme, locale};
    QWidget window;
    // The window's one child; screens shown with `show` are its root page.
    Navigator* navigator = nullptr;

    explicit ScreenFixture(const QString& language = QStringLiteral("en")) {
        window.resize(1280, 720);
        setLanguage(language);
        applyTheme();
        QObject::connect(&theme, &ChangeNotifier::changed, &window, [this] { applyTheme(); });
    }
    ~ScreenFixture() {
        delete navigator;
        theme.dispose();
        // A responder may read the members of the scene around this fixture, which are gone by now; what is still
        // asked gets the scripted routes.
        service.responder = nullptr;
        settleRequests(state.api);
        settleRequests(*themeClient);
    }

    // The language scope that L::of finds ("de", "en" or "pl"); like the root, it also sets the window's locale,
    // so open screens get QEvent::LocaleChange and re-read their texts.
    void setLanguage(const QString& language) {
        window.setProperty(l10n::kScopeProperty, language);
        window.setLocale(QLocale(language));
    }
    const L& l() const { return lookupL(window.property(l10n::kScopeProperty).toString()); }

    // Makes `screen` the window's root page and shows the window; returns the screen.
    template <class W>
    W* show(W* screen) {
        delete navigator;
        navigator = new Navigator(screen, &window);
        if (!window.layout()) {
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        window.layout()->addWidget(navigator);
        window.show();
        QCoreApplication::processEvents();
        return screen;
    }

    // A rendering of `widget` (the whole window by default); also written to $QALMORA_SCREENSHOT_DIR/<name> when
    // that variable is set, so a developer can look at it.
    QImage grab(QWidget* widget = nullptr, const QString& name = {}) {
        QCoreApplication::processEvents();
        QImage image = (widget ? widget : &window)->grab().toImage();
        const QString dir = qEnvironmentVariable("QALMORA_SCREENSHOT_DIR");
        if (!dir.isEmpty() && !name.isEmpty()) {
            QDir().mkpath(dir);
            image.save(dir + u'/' + name);
        }
        return image;
    }

private:
    std::unique_ptr<ThemeAccountApi> makeThemeApi() {
        auto client = std::make_unique<ApiClient>(service.restBase(), clock);
        themeClient = client.get();
        return std::make_unique<RestThemeAccountApi>(std::move(client));
    }
    static std::shared_ptr<MemorySecureStore> installStore() {
        Preferences::useFile(QString());
        auto store = std::make_shared<MemorySecureStore>();
        SecureStorage::setBackend(store);
        return store;
    }
    // As the root does: each of these restyles the whole window, so only what changed is set again. The window's
    // palette is the style sheet's once polished, so the palette last set is what a new one is held against.
    void applyTheme() {
        const MaterialTheme& t = theme.theme();
        if (_palette != t.palette) {
            _palette = t.palette;
            window.setPalette(t.palette);
        }
        if (QApplication::font() != t.font) QApplication::setFont(t.font);
        if (window.font() != t.font) window.setFont(t.font);
        if (window.styleSheet() != t.styleSheet) window.setStyleSheet(t.styleSheet);
    }
    std::optional<QPalette> _palette;
};
