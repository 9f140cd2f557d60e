#include "root/qalmora_app.h"

#include "core/async.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "root/app_lock_gate.h"
#include "root/state_shell_session.h"
#include "screens/app_context.h"
#include "theme/rest_theme_account_api.h"
#include "theme/theme_provider.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindowStateChangeEvent>

#include <optional>

namespace {

Argb mix(Argb from, Argb to, double t) {
    auto channel = [&](int shift) {
        const double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        return Argb(std::lround(a + (b - a) * t)) << shift;
    };
    return channel(24) | channel(16) | channel(8) | channel(0);
}

ThemeTokens between(const ThemeTokens& from, const ThemeTokens& to, double t) {
    ThemeTokens mid = to;
    for (Argb ThemeTokens::*c :
         {&ThemeTokens::accent, &ThemeTokens::background0, &ThemeTokens::background1, &ThemeTokens::background2,
          &ThemeTokens::background3, &ThemeTokens::textPrimary, &ThemeTokens::textMuted})
        mid.*c = mix(from.*c, to.*c, t);
    return mid;
}

}  // namespace

QalmoraApp::Dependencies QalmoraApp::defaultDependencies() {
    return {
        []() -> std::unique_ptr<ThemeAccountApi> { return std::make_unique<RestThemeAccountApi>(); },
        [] { return AppStateSession::owned(); },
    };
}

QalmoraApp::QalmoraApp(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("qalmoraRoot"));
    setWindowTitle(QStringLiteral("QALMORA"));
    setAttribute(Qt::WA_StyledBackground);
    // The shell is built from the theme and the locale providers; the router's first lookup creates the state.
    themeProvider();
    localeProvider();
    _applyTheme(false);
    _applyLocale();
    connect(_theme.get(), &ChangeNotifier::changed, this, [this] { _applyTheme(true); });
    connect(_locale.get(), &ChangeNotifier::changed, this, &QalmoraApp::_applyLocale);

    _gate = new AppLockGate(
        *_theme, [this]() -> ShellSession& { return session(); }, [this]() -> AppContext& { return context(); });
    _navigator = new Navigator(_gate, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
}

QalmoraApp::~QalmoraApp() {
    // The screens go before the objects they observe.
    delete _navigator;
    _navigator = nullptr;
    _gate = nullptr;
    if (_theme) _theme->dispose();
}

ThemeProvider& QalmoraApp::themeProvider() {
    if (!_theme) {
        _theme = std::make_unique<ThemeProvider>(_deps.themeApi());
        detach(_theme->loadFromPrefs());
    }
    return *_theme;
}

ShellSession& QalmoraApp::session() {
    if (!_session) {
        OwnedSession made = _deps.session();
        _session = std::move(made.shell);
        _state = made.state;
    }
    return *_session;
}

AppContext& QalmoraApp::context() {
    if (!_context) {
        session();
        _context = std::make_unique<AppContext>(AppContext{*_state, *_theme, localeProvider()});
    }
    return *_context;
}

LocaleProvider& QalmoraApp::localeProvider() {
    if (!_locale) {
        _locale = std::make_unique<LocaleProvider>();
        detach(_locale->loadFromPrefs());
    }
    return *_locale;
}

QString QalmoraApp::activeLanguage() const {
    return _locale ? _locale->activeLocale().name().section(u'_', 0, 0) : QStringLiteral("de");
}

void QalmoraApp::_applyLocale() {
    const QLocale active = _locale->activeLocale();
    // The mark first: pages re-read their texts on the locale change that follows.
    setProperty(l10n::kScopeProperty, active.name().section(u'_', 0, 0));
    LocaleProvider::useQtTexts(active);
    setLocale(active);
}

void QalmoraApp::_applyTheme(bool animated) {
    const ThemeTokens target = _theme->tokens();
    // Only colours fade; a step of a slider (radius, density, opacity) applies at once.
    if (!animated || !_shownTokens || !isVisible() || between(*_shownTokens, target, 0) == target) {
        if (_animation) _animation->stop();
        _applyTokens(target);
        return;
    }
    if (_animation) _animation->stop();
    const ThemeTokens from = *_shownTokens;
    auto* animation = new QVariantAnimation(this);
    _animation = animation;
    animation->setDuration(kThemeAnimationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Eight steps are enough for a colour fade and keep the style sheet re-polish cheap on a large tree.
    auto step = std::make_shared<int>(-1);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, target, step](const QVariant& v) {
        const int s = int(v.toDouble() * 8);
        if (s == *step) return;
        *step = s;
        _applyTokens(s >= 8 ? target : between(from, target, s / 8.0));
    });
    connect(animation, &QVariantAnimation::finished, this, [this, target] { _applyTokens(target); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QalmoraApp::_applyTokens(const ThemeTokens& tokens) {
    // The provider's own theme for its tokens; a step of the fade between two themes is made here.
    std::optional<MaterialTheme> fading;
    const MaterialTheme& theme =
        tokens == _theme->tokens() ? _theme->theme() : fading.emplace(ThemeProvider::materialThemeFor(tokens));
    // Each of these restyles the whole window: only what changed is set again. The palette goes on the
    // application too: dialogs in windows of their own and widgets the style sheet leaves to the style draw with
    // the application's palette, not the window's.
    if (QApplication::palette() != theme.palette) QApplication::setPalette(theme.palette);
    if (palette() != theme.palette) setPalette(theme.palette);
    // Also the application's font: widgets built before they join the window (pages, overlay content) start from
    // it, and explicit sizes or weights they set keep the theme's family.
    if (QApplication::font() != theme.font) QApplication::setFont(theme.font);
    if (font() != theme.font) setFont(theme.font);
    if (styleSheet() != theme.styleSheet) setStyleSheet(theme.styleSheet);
    // Tooltips take their rule from the application: one shown for a widget of another window, or for none (as on
    // Windows, where a tooltip has no parent), was sized and drawn by the bare style, its text against the frame.
    if (qApp->styleSheet() != theme.applicationStyleSheet) qApp->setStyleSheet(theme.applicationStyleSheet);
    _shownTokens = std::make_unique<ThemeTokens>(tokens);
}

void QalmoraApp::changeEvent(QEvent* event) {
    // A desktop window is "hidden" when minimised: a waiting theme save goes out then, as on a pause.
    if (event->type() == QEvent::WindowStateChange && _gate) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        const bool wasMinimised = change->oldState() & Qt::WindowMinimized;
        if ((windowState() & Qt::WindowMinimized) && !wasMinimised)
            _gate->onLifecycleChanged(AppLockGate::Lifecycle::Hidden);
    }
    QWidget::changeEvent(event);
}

void QalmoraApp::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && _navigator && _navigator->goBack()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
