/*
 * Builds the settings hub as a column of SettingsEntry rows in the page frame's body: the account
 * header with an accent avatar, profile editing, personalization, privacy, voice, language and a
 * sign-out row tinted with the error colour. Activations go through the context's routes via
 * callIfSet, or through detached coroutines for profile editing, the language dialog and sign-out.
 * The header follows the state's CurrentUser changes, and the avatar and the sign-out tint follow
 * the theme's changed signal. Texts are set only in retranslate, which the constructor triggers
 * once everything exists.
 */
#include "screens/settings/settings_screen.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/settings/language_dialog.h"
#include "screens/settings/settings_entry.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The account header's avatar: a person symbol on the accent colour, never the user's picture.
class AccentAvatar : public QWidget {
public:
    // The avatar repaints on each theme change because the fill and glyph colours are read from
    // the theme at paint time.
    AccentAvatar(ThemeProvider& theme, QWidget* parent = nullptr) : QWidget(parent), _theme(theme) {
        setFixedSize(40, 40);
        connect(&_theme, &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    // Fills the whole 40×40 rect with the accent, then centres a 24-pixel glyph: (40 − 24) / 2 = 8
    // pixels in from each edge. The glyph is rendered at the device pixel ratio.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(_theme.tokens().accent));
        p.drawEllipse(rect());
        const QPixmap glyph = MaterialIcon::pixmap(icons::person, _theme.colours().onAccent, 24, devicePixelRatioF());
        p.drawPixmap((width() - 24) / 2, (height() - 24) / 2, glyph);
    }

private:
    ThemeProvider& _theme;
};

// The entry is parented to the layout's widget and appended, so entries appear in call order.
SettingsEntry* addEntry(QVBoxLayout* body, char32_t icon, bool arrow) {
    auto* entry = new SettingsEntry(new MaterialIcon(icon, 24), arrow, body->parentWidget());
    body->addWidget(entry);
    return entry;
}

// Reduces a locale to its language code, e.g. a locale named de_DE gives de. No explicit locale
// gives "system", which _pickLanguage maps back.
QString languageChoiceOf(const std::optional<QLocale>& locale) {
    return locale ? locale->name().section(u'_', 0, 0) : QStringLiteral("system");
}

}  // namespace

SettingsScreen::SettingsScreen(AppContext& context, QWidget* parent)
    : SettingsPageFrame(context, QStringLiteral("SettingsScreen"), parent) {
    // The header is an entry whose leading widget is the avatar instead of an icon, so it shares
    // the entries' layout and activation.
    _account = new SettingsEntry(new AccentAvatar(_context.theme), true, body()->parentWidget());
    _account->setObjectName(QStringLiteral("accountHeader"));
    body()->addWidget(_account);
    _editProfile = addEntry(body(), icons::edit, true);
    addDivider();
    _personalization = addEntry(body(), icons::palette, true);
    _privacy = addEntry(body(), icons::security, true);
    _voice = addEntry(body(), icons::mic, true);
    _language = addEntry(body(), icons::language, true);
    addDivider();
    _logOutEntry = addEntry(body(), icons::logout, false);
    // The tint is set now and again on each theme change. The connection's context is the entry,
    // so the connection ends with the entry.
    _logOutEntry->setTint(_context.theme.colours().error);
    connect(&_context.theme, &ChangeNotifier::changed, _logOutEntry,
            [this] { _logOutEntry->setTint(_context.theme.colours().error); });
    body()->addStretch(1);

    connect(_account, &SettingsEntry::activated, this, &SettingsScreen::_openProfile);
    connect(_editProfile, &SettingsEntry::activated, this,
            [this] { detach(callIfSet(_context.routes.openProfileEdit, this, _context)); });
    connect(_personalization, &SettingsEntry::activated, this, [this] { _open(&Routes::openPersonalization); });
    connect(_privacy, &SettingsEntry::activated, this, [this] { _open(&Routes::openPrivacy); });
    connect(_voice, &SettingsEntry::activated, this, [this] { _open(&Routes::openVoiceSettings); });
    connect(_language, &SettingsEntry::activated, this, [this] { detach(_pickLanguage()); });
    connect(_logOutEntry, &SettingsEntry::activated, this, [this] { detach(_logOut()); });
    // Only changes that touch the current user refresh the header.
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(Change::CurrentUser)) _showUser();
    });

    // The signals above only report later changes, so the header and the texts are filled once
    // here.
    _showUser();
    retranslateNow();
}

void SettingsScreen::retranslate(const L& l) {
    setTitle(l.settingsTitle());
    _editProfile->setTitle(l.settingsEditProfile());
    _editProfile->setSubtitle(l.settingsEditProfileHint());
    _personalization->setTitle(l.settingsPersonalization());
    _personalization->setSubtitle(l.settingsPersonalizationHint());
    _privacy->setTitle(l.settingsPrivacy());
    _privacy->setSubtitle(l.settingsPrivacyHint());
    _voice->setTitle(l.settingsVoice());
    _voice->setSubtitle(l.settingsVoiceHint());
    _language->setTitle(l.settingsLanguage());
    _logOutEntry->setTitle(l.settingsLogOut());
}

// With no signed-in user both lines are cleared rather than keeping the previous user's name and
// handle.
void SettingsScreen::_showUser() {
    const auto& user = _context.state.currentUser;
    _account->setTitle(user ? display::name(user->shownName()) : QString());
    _account->setSubtitle(user ? display::handle(user->username, user->tag) : QString());
}

// page points to a Routes member, so one method serves each std::function target. callIfSet gets
// the member, this page and the context.
void SettingsScreen::_open(std::function<void(QWidget*, AppContext&)> Routes::*page) {
    callIfSet(_context.routes.*page, this, _context);
}

void SettingsScreen::_openProfile() {
    // The page can outlive a sign-out that pops nothing (the forgotten-PIN path); then there is nobody to show.
    if (!_context.state.currentUser) return;
    callIfSet(_context.routes.openProfilePage, this, _context, _context.state.currentUser->id);
}

QCoro::Task<> SettingsScreen::_pickLanguage() {
    // The provider outlives this page; nothing of the page is touched after the dialog closes.
    LocaleProvider& provider = _context.locale;
    // The dialog gets the current choice in the same code form its result comes back in.
    const QString current = languageChoiceOf(provider.locale());
    OverlayHost* host = OverlayHost::of(this);
    auto* dialog = new LanguageDialog(provider, current);
    auto shown = host->showDialog(dialog);
    const QVariant chosen = co_await shown;
    // A null result means the dialog closed without a choice, and the locale is left as it was.
    if (chosen.isNull()) co_return;
    const QString choice = chosen.toString();
    std::optional<QLocale> locale;
    // "system" maps back to no locale, and any other code is read as a locale name, mirroring
    // languageChoiceOf.
    if (choice != u"system") locale = QLocale(choice);
    auto stored = provider.setLocale(locale);
    co_await stored;
}

QCoro::Task<> SettingsScreen::_logOut() {
    // The guard is taken before awaiting, since signing out can destroy this page while logout
    // runs.
    QPointer self(this);
    auto done = _context.state.logout();
    co_await done;
    if (!self) co_return;
    // Returns to the root only if the page still sits under a navigator.
    if (auto* nav = Navigator::of(this)) nav->popToRoot();
}
