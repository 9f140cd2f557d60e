#include "screens/settings/settings_screen.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/settings/language_dialog.h"
#include "screens/settings/settings_entry.h"
#include "screens/settings/settings_style.h"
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
    AccentAvatar(ThemeProvider& theme, QWidget* parent = nullptr) : QWidget(parent), theme_(theme) {
        setFixedSize(40, 40);
        connect(&theme_, &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MaterialTheme theme = ThemeProvider::materialThemeFor(theme_.tokens());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(theme_.tokens().accent));
        p.drawEllipse(rect());
        const QPixmap glyph = MaterialIcon::pixmap(icons::person, theme.scheme.onPrimary, 24, devicePixelRatioF());
        p.drawPixmap((width() - 24) / 2, (height() - 24) / 2, glyph);
    }

private:
    ThemeProvider& theme_;
};

SettingsEntry* addEntry(QVBoxLayout* body, char32_t icon, bool arrow) {
    auto* entry = new SettingsEntry(new MaterialIcon(icon, 24), arrow, body->parentWidget());
    body->addWidget(entry);
    return entry;
}

QString languageChoiceOf(const std::optional<QLocale>& locale) {
    return locale ? locale->name().section(u'_', 0, 0) : QStringLiteral("system");
}

}  // namespace

SettingsScreen::SettingsScreen(AppContext& context, QWidget* parent)
    : SettingsPageFrame(context, QStringLiteral("SettingsScreen"), parent) {
    account_ = new SettingsEntry(new AccentAvatar(context_.theme), true, body()->parentWidget());
    account_->setObjectName(QStringLiteral("accountHeader"));
    body()->addWidget(account_);
    editProfile_ = addEntry(body(), icons::edit, true);
    addDivider();
    personalization_ = addEntry(body(), icons::palette, true);
    privacy_ = addEntry(body(), icons::security, true);
    voice_ = addEntry(body(), icons::mic, true);
    language_ = addEntry(body(), icons::language, true);
    addDivider();
    logOut_ = addEntry(body(), icons::logout, false);
    logOut_->setTint(settings_style::kDanger);
    body()->addStretch(1);

    connect(account_, &SettingsEntry::activated, this, &SettingsScreen::openProfile);
    connect(editProfile_, &SettingsEntry::activated, this, [this] { open(&Routes::openProfileEdit); });
    connect(personalization_, &SettingsEntry::activated, this, [this] { open(&Routes::openPersonalization); });
    connect(privacy_, &SettingsEntry::activated, this, [this] { open(&Routes::openPrivacy); });
    connect(voice_, &SettingsEntry::activated, this, [this] { open(&Routes::openVoiceSettings); });
    connect(language_, &SettingsEntry::activated, this, [this] { detach(_pickLanguage()); });
    connect(logOut_, &SettingsEntry::activated, this, [this] { detach(logOut()); });
    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(Change::CurrentUser)) showUser();
    });

    showUser();
    retranslateNow();
}

void SettingsScreen::retranslate(const L& l) {
    setTitle(l.settingsTitle());
    editProfile_->setTitle(l.settingsEditProfile());
    editProfile_->setSubtitle(l.settingsEditProfileHint());
    personalization_->setTitle(l.settingsPersonalization());
    personalization_->setSubtitle(l.settingsPersonalizationHint());
    privacy_->setTitle(l.settingsPrivacy());
    privacy_->setSubtitle(l.settingsPrivacyHint());
    voice_->setTitle(l.settingsVoice());
    voice_->setSubtitle(l.settingsVoiceHint());
    language_->setTitle(l.settingsLanguage());
    logOut_->setTitle(l.settingsLogOut());
}

void SettingsScreen::showUser() {
    const auto& user = context_.state.currentUser;
    account_->setTitle(user ? display::name(user->shownName()) : QString());
    account_->setSubtitle(user ? display::handle(user->username, user->tag) : QString());
}

void SettingsScreen::open(std::function<void(QWidget*, AppContext&)> Routes::*page) {
    if (const auto& push = context_.routes.*page) push(this, context_);
}

void SettingsScreen::openProfile() {
    // The page can outlive a sign-out that pops nothing (the forgotten-PIN path); then there is nobody to show.
    if (!context_.state.currentUser) return;
    if (const auto& push = context_.routes.openProfilePage) push(this, context_, context_.state.currentUser->id);
}

QCoro::Task<> SettingsScreen::_pickLanguage() {
    // The provider outlives this page; nothing of the page is touched after the dialog closes.
    LocaleProvider& provider = context_.locale;
    const QString current = languageChoiceOf(provider.locale());
    OverlayHost* host = OverlayHost::of(this);
    auto* dialog = new LanguageDialog(provider, current);
    auto shown = host->showDialog(dialog);
    const QVariant chosen = co_await shown;
    if (chosen.isNull()) co_return;
    const QString choice = chosen.toString();
    std::optional<QLocale> locale;
    if (choice != u"system") locale = QLocale(choice);
    auto stored = provider.setLocale(locale);
    co_await stored;
}

QCoro::Task<> SettingsScreen::logOut() {
    QPointer self(this);
    auto done = context_.state.logout();
    co_await done;
    if (!self) co_return;
    if (auto* nav = Navigator::of(this)) nav->popToRoot();
}
