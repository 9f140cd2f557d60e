// Renders one screen of the client offscreen into a PNG (1280x720 unless --size says otherwise):
//   qalmora-screenshot --screen NAME --out FILE.png [--theme dark|light] [--lang de|en|pl] [--size WxH]
//                      [--tooltip OBJECT]
// NAME: app (as the client starts), spinner, sign-in, register, two-factor-code, home, chat (a server channel with
// messages), friends, dms, profile-popup, create-server, create-channel, invite, lock, update-required,
// incoming-call, dialog, sheet, message, kit, controls (standard widgets), file-dialog, settings, personalization,
// privacy, two-factor-setup, voice-settings, profile-edit, server-settings, server-roles, admin, and the screens and
// dialogs a user reaches from them: voice (a voice channel's panel), profile (another user's page), server-members,
// server-invites, assign-roles, emoji-sheet, custom-status, status-menu, admin-detail, new-badge, ban, change-tag,
// admin-edit-profile.
// It runs on a fresh profile against a scripted service on loopback: nothing is read from or written to the user's
// profile. --tooltip moves the pointer over the named widget and grabs the whole screen with its tooltip (run it
// under xvfb-run with QT_QPA_PLATFORM=xcb to see a real tooltip window), and writes the tooltip enlarged beside it.

#include "core/app_lock.h"
#include "core/async.h"
#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "root/app_lock_gate.h"
#include "root/qalmora_app.h"
#include "root/root_router.h"
#include "screens/admin/admin_badge_panel.h"
#include "screens/admin/admin_dialogs.h"
#include "screens/app_context.h"
#include "screens/auth/auth_screen.h"
#include "screens/home/custom_status_dialog.h"
#include "screens/home/dialogs/create_channel_dialog.h"
#include "screens/home/dialogs/create_or_join_server_dialog.h"
#include "screens/home/home_shell.h"
#include "screens/home/server_rail.h"
#include "screens/profile/profile_edit_screen.h"
#include "screens/profile/profile_popup.h"
#include "screens/profile/profile_screen.h"
#include "screens/server/invites_tab.h"
#include "screens/server/members_tab.h"
#include "screens/server/roles_tab.h"
#include "screens/server/server_settings_screen.h"
#include "screens/settings/personalization_screen.h"
#include "screens/settings/privacy_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/two_factor_setup_dialog.h"
#include "screens/settings/voice_settings_screen.h"
#include "scripted/scripted_service.h"
#include "state/app_state.h"
#include "support/await_task.h"
#include "theme/recording_theme_api.h"
#include "theme/theme_provider.h"
#include "ui/fake_session.h"
#include "widgets/bottom_message.h"
#include "widgets/emoji_sheet.h"
#include "widgets/emoji_text.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QCursor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Builds a sample dialog body with a 20 px demibold heading, wrapped muted text, a line edit, and
// a Cancel/Create row pushed to the right by a stretch. The widget is returned without a parent
// and is placed by whatever shows it.
QWidget* dialogContent(const QString& title, const QString& text) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    auto* heading = new QLabel(title);
    QFont f = heading->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    layout->addWidget(heading);
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    body->setProperty("muted", true);
    layout->addWidget(body);
    layout->addWidget(new QLineEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setProperty("flat", true);
    buttons->addWidget(cancel);
    buttons->addWidget(new QPushButton(QStringLiteral("Create")));
    layout->addLayout(buttons);
    return box;
}

// Builds a test page of icon glyphs at 32 px, emoji at 40 px, mixed text and emoji, and a send
// button beside an input. It shows whether icons and colour emoji draw next to the normal font.
QWidget* kitPage() {
    auto* page = new QWidget;
    page->setProperty("page", true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 48, 48, 48);
    auto* icons = new QHBoxLayout;
    for (char32_t c : {icons::home, icons::chat, icons::call, icons::callEnd, icons::mic, icons::micOff, icons::headset,
                       icons::settings, icons::person, icons::personAdd, icons::group, icons::search, icons::send,
                       icons::emoji, icons::edit, icons::delete_, icons::reply, icons::lock})
        icons->addWidget(new MaterialIcon(c, 32));
    icons->addStretch();
    layout->addLayout(icons);
    // The string includes emoji made of several code points, such as a variation selector, a
    // skin-tone modifier and a flag pair, so each must draw as one glyph.
    auto* emoji = new EmojiLabel(QStringLiteral("😀🎉❤️👍🏽🇵🇱"));
    QFont ef = emoji->font();
    ef.setPixelSize(40);
    emoji->setFont(ef);
    layout->addWidget(emoji);
    layout->addWidget(new EmojiLabel(QStringLiteral("Mixed text keeps its font 🚀 and shows emoji in colour ✨")));
    auto* row = new QHBoxLayout;
    row->addWidget(new QPushButton(MaterialIcon::icon(icons::send, Qt::white, 18), QStringLiteral("Send")));
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("Message #general"));
    row->addWidget(edit, 1);
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

// The standard widgets no screen styles itself, in each of their states.
QWidget* controlsPage() {
    auto* page = new QWidget;
    page->setProperty("page", true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 48, 48, 48);
    auto* on = new QCheckBox(QStringLiteral("Ticked check box"));
    on->setChecked(true);
    layout->addWidget(on);
    layout->addWidget(new QCheckBox(QStringLiteral("Unticked check box")));
    auto* chosen = new QRadioButton(QStringLiteral("Chosen radio button"));
    chosen->setChecked(true);
    layout->addWidget(chosen);
    layout->addWidget(new QRadioButton(QStringLiteral("Other radio button")));
    auto* slider = new QSlider(Qt::Horizontal);
    // A QSlider's default range is 0 to 99, so 60 puts the handle a little past the middle.
    slider->setValue(60);
    layout->addWidget(slider);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("First choice"), QStringLiteral("Second choice")});
    layout->addWidget(combo);
    // A spin box with its default range and value, showing the arrows in their resting state.
    layout->addWidget(new QSpinBox);
    auto* tabs = new QTabBar;
    for (const char* tab : {"Smileys", "Gestures", "Hearts"}) tabs->addTab(QString::fromLatin1(tab));
    layout->addWidget(tabs);
    auto* disabled = new QCheckBox(QStringLiteral("Disabled check box"));
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    layout->addStretch();
    return page;
}

// Supplies the voice settings screen's device list: two fixed audio inputs, returned at once with
// no device lookup.
QCoro::Task<std::vector<MediaDeviceInfo>> twoMicrophones() {
    co_return std::vector<MediaDeviceInfo>{
        {QStringLiteral("mic-1"), QStringLiteral("Built-in microphone"), QStringLiteral("audioinput")},
        {QStringLiteral("mic-2"), QStringLiteral("USB headset"), QStringLiteral("audioinput")}};
}

// Builds the user record the scripted service returns. Only the id, username and display name
// change between calls; the other fields are fixed, so every profile shows a bio, pronouns, a
// custom status and a banner colour.
Json userRecord(const char* id, const char* username, const char* displayName) {
    return Json{{"id", id},
                {"username", username},
                {"tag", "0042"},
                {"displayName", displayName},
                {"status", "online"},
                {"role", "ADMIN"},
                {"pronouns", "she/her"},
                {"bio", "Climbs hills, writes software, keeps the base camp tidy."},
                {"customStatus", "Packing for the summit"},
                {"bannerColor", -10185235},
                {"createdAt", "2024-03-01T10:00:00Z"}};
}

// Builds a user from just an id, username, tag and status. Every other field is left to whatever
// AppUser::fromJson gives when a key is missing.
AppUser person(const char* id, const char* username) {
    return AppUser::fromJson(Json{{"id", id}, {"username", username}, {"tag", "0007"}, {"status", "online"}});
}

// A server with a category, two text channels and a voice channel, its members and a conversation in #general.
void fillServer(AppState& state) {
    // The channel order matters: index 0 is #general, index 2 is the category, and index 3 is the
    // voice channel under it. These indexes are used again when selecting a channel and when
    // opening the create-channel dialog.
    state.servers = {ServerModel::fromJson(
        Json{{"id", "s1"},
             {"name", "Base camp"},
             {"iconUrl", nullptr},
             {"ownerId", "u1"},
             {"channels", Json::array({Json{{"id", "c1"}, {"serverId", "s1"}, {"type", "TEXT"}, {"name", "general"}},
                                       Json{{"id", "c2"}, {"serverId", "s1"}, {"type", "TEXT"}, {"name", "routes"}},
                                       Json{{"id", "k1"}, {"serverId", "s1"}, {"type", "CATEGORY"}, {"name", "Trips"}},
                                       Json{{"id", "c3"},
                                            {"serverId", "s1"},
                                            {"parentId", "k1"},
                                            {"type", "VOICE"},
                                            {"name", "Summit call"}}})}})};
    std::vector<ServerMember> members;
    // Three members with the same tag; the long hyphenated name tests how a member row fits a wide
    // name.
    for (const auto& [id, name] : {std::pair{"u1", "alice.wonderland"}, {"u2", "bob"}, {"u3", "Carol Longname-Smith"}})
        members.push_back(ServerMember::fromJson(Json{{"userId", id}, {"username", name}, {"tag", "0042"}}));
    state.membersByServer[QStringLiteral("s1")] = members;
    // The messages start an hour ago and are two minutes apart (offsets 0, 120, ... 480 s), so
    // every one carries a timestamp from the past hour.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    std::vector<ChatMessage> messages;
    const std::pair<const char*, const char*> lines[] = {
        {"u2", "Morning! Is everyone ready for Saturday?"},
        {"u3", "Almost. I still need a head torch \u2014 does anyone have a spare one? \u2764\ufe0f"},
        {"u1", "I have two, I'll bring one."},
        {"u2",
         "Great. We meet at the car park at 6:30, the forecast says clear skies until noon and a little wind "
         "on the ridge, so pack a jacket."},
        {"u1", "\U0001F44D"}};
    // The counter gives both the ids m0 to m4 and the time offsets, so the reply at i == 2 points
    // to the message before it.
    int i = 0;
    for (const auto& [author, text] : lines) {
        messages.push_back(
            ChatMessage({.id = QStringLiteral("m%1").arg(i),
                         .channelId = QStringLiteral("c1"),
                         .authorId = QString::fromLatin1(author),
                         .senderDeviceId = QStringLiteral("d1"),
                         // The third answers the second: a row with its reply line.
                         .replyToId = i == 2 ? std::optional<QString>(QStringLiteral("m1")) : std::nullopt,
                         .createdAt = start.addSecs(i * 120),
                         .plaintext = QString::fromUtf8(text)}));
        ++i;
    }
    // Only #general gets messages; the other channels open empty.
    state.messagesByChannel[QStringLiteral("c1")] = messages;
}

// Friends in each state and two direct-message channels.
void fillFriends(AppState& state) {
    // Builds a friend entry, taking the user by value and moving it into the entry.
    const auto entry = [](const char* id, const char* status, const char* direction, AppUser user) {
        return FriendEntry{.friendshipId = QString::fromLatin1(id),
                           .status = QString::fromLatin1(status),
                           .direction = QString::fromLatin1(direction),
                           .user = std::move(user)};
    };
    // One entry for each combination of accepted or pending and incoming or outgoing, so each kind
    // of friend row has an example.
    state.friends = {entry("f1", "accepted", "outgoing", person("u2", "bob")),
                     entry("f2", "accepted", "incoming", person("u3", "Carol Longname-Smith")),
                     entry("f3", "pending", "incoming", person("u4", "dave")),
                     entry("f4", "pending", "outgoing", person("u5", "erin"))};
    // Both DM channels have an empty name; the peer map below links them to users who are also in
    // the friends list.
    state.dmChannels = {ChannelModel::fromJson(Json{{"id", "dm-1"}, {"type", "DM"}, {"name", ""}}),
                        ChannelModel::fromJson(Json{{"id", "dm-2"}, {"type", "DM"}, {"name", ""}})};
    state.dmPeerByChannel[QStringLiteral("dm-1")] = QStringLiteral("u2");
    state.dmPeerByChannel[QStringLiteral("dm-2")] = QStringLiteral("u3");
}

// Returns null when the lock gate has no router (the PIN pad is showing) or when the router's
// current page is not the home shell, for example the sign-in screen.
HomeShell* homeShell(QalmoraApp& app) {
    // No router while the lock pad stands before it.
    RootRouter* router = app.lockGate()->router();
    return router ? qobject_cast<HomeShell*>(router->currentWidget()) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so no display is needed. A platform set by the caller,
    // such as xcb for real tooltips, is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A fresh profile of its own: nothing the user's client stored (a PIN, a session) reaches the picture.
    QTemporaryDir profile;
    // Points the data, config and cache directories into the temporary profile before QApplication
    // exists and before any storage is opened. QTemporaryDir deletes the profile when main
    // returns.
    for (const char* place : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(place, QDir(profile.path()).filePath(QString::fromLatin1(place)).toLocal8Bit());
    QApplication application(argc, argv);
    // Secrets such as the PIN and session go to an in-memory store and are gone when the process
    // exits.
    SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
    QCommandLineParser parser;
    parser.addOption({"screen", "screen to render (the list is at the top of screenshot_tool.cpp)", "name", "app"});
    parser.addOption({"out", "PNG file to write", "file", "screenshot.png"});
    parser.addOption({"theme", "dark or light", "theme", "dark"});
    parser.addOption({"lang", "de, en or pl", "lang", "en"});
    parser.addOption({"size", "window size", "WxH", "1280x720"});
    parser.addOption(
        {"tooltip", "show the tooltip of the widget of this object name and grab the whole screen", "name"});
    parser.addHelpOption();
    parser.process(application);
    const QString screen = parser.value("screen");

    Preferences::useFile(QString());
    // Stores the chosen preset as the active theme, so the client's first paint already uses it.
    Preferences::setString(
        QStringLiteral("active_theme"),
        QString::fromUtf8(
            (parser.value("theme") == u"light" ? ThemeTokens::lightPreset() : ThemeTokens::darkPreset()).encode()));
    Preferences::setString(QStringLiteral("locale_code"), parser.value("lang"));

    // The service the screens' requests reach: the signed-in user's record, another user's, and a sign-in that
    // asks for the authenticator code.
    scripted::Service service;
    // Each reply is keyed by method and path. The signed-in user's display name holds markup, to
    // show whether it is drawn as plain text.
    service.reply("GET", "/users/me",
                  scripted::Reply::json(200, userRecord("u1", "alice.wonderland", "Alice Wonderland <b>bold</b>")));
    service.reply("GET", "/users/u2", scripted::Reply::json(200, userRecord("u2", "bob", "Bob Builder")));
    // The login answers 401 with totp_required, so submitting the form on the two-factor-code
    // screen leads to the code entry.
    service.reply("POST", "/auth/login", scripted::Reply::error(401, QStringLiteral("totp_required")));
    // The admin panel's search, catalogue and detail, and a server's invites.
    service.reply("GET", "/admin/users",
                  scripted::Reply::json(200, Json::array({userRecord("u1", "alice.wonderland", "Alice Wonderland"),
                                                          userRecord("u2", "bob", "Bob Builder")})));
    service.reply("GET", "/badges",
                  scripted::Reply::json(200, Json::array({Json{{"id", "b1"},
                                                               {"key", "helper"},
                                                               {"name", "Helper"},
                                                               {"description", "Helps others"},
                                                               {"icon", "\u2B50"},
                                                               {"color", -10983950}},
                                                          Json{{"id", "b2"},
                                                               {"key", "early"},
                                                               {"name", "Early bird"},
                                                               {"description", ""},
                                                               {"icon", "\U0001F426"},
                                                               {"color", -1424062}}})));
    {
        Json detail = userRecord("u2", "bob", "Bob Builder");
        // Only the ban screen sees the account as not banned, so the ban dialog opens on an
        // account that can still be banned. Every other admin screen shows it banned with a
        // reason.
        detail["banned"] = screen != u"ban";
        detail["bannedReason"] = "Spam in #general";
        detail["isPremium"] = true;
        // One live device and one revoked device, so the detail shows both states.
        detail["devices"] = Json::array(
            {Json{{"id", "d1"}, {"platform", "windows"}, {"name", "Windows Desktop"}, {"revokedAt", nullptr}},
             Json{{"id", "d2"}, {"platform", "windows"}, {"name", "Laptop"}, {"revokedAt", "2026-01-01T10:00:00Z"}}});
        service.reply("GET", "/admin/users/u2", scripted::Reply::json(200, detail));
    }
    // Two invites: one with a use limit and no expiry, and one with no limit whose expiry is
    // already past.
    service.reply(
        "GET", "/servers/s1/invites",
        scripted::Reply::json(
            200,
            Json::array({Json{{"id", "i1"}, {"code", "Xy7Kp2Qa"}, {"uses", 2}, {"maxUses", 10}, {"expiresAt", nullptr}},
                         Json{{"id", "i2"},
                              {"code", "Bq3Lm9Zt"},
                              {"uses", 0},
                              {"maxUses", nullptr},
                              {"expiresAt", "2020-01-01T00:00:00Z"}}})));
    // The lock pad stands before the router when a PIN is stored.
    if (screen == u"lock") awaitTask(AppLock::setPin(QStringLiteral("123456")));

    // These four screens start signed out; every other screen starts signed in.
    const bool signedOut =
        screen == u"app" || screen == u"sign-in" || screen == u"register" || screen == u"two-factor-code";
    RouterInputs inputs;
    inputs.signedIn = !signedOut;
    // The spinner screen is shown by marking the session as still bootstrapping.
    if (screen == u"spinner") inputs.bootstrapping = true;
    if (screen == u"update-required") inputs.versionTooOld = VersionTooOldInfo{QStringLiteral("1.2.0"), std::nullopt};
    // A ringing channel id is enough to bring up the incoming-call screen.
    if (screen == u"incoming-call") inputs.firstRingingChannelId = QStringLiteral("dm-4711");

    QalmoraApp::Dependencies deps = QalmoraApp::defaultDependencies();
    // The app screen uses the real dependencies, as the client starts. Every other screen uses a
    // theme API that only records, and a fake session aimed at the scripted service. The lambda
    // takes the service by reference; this holds because the app is declared later and so is
    // destroyed first.
    if (screen != u"app") {
        deps.themeApi = [] { return std::make_unique<RecordingThemeApi>(); };
        deps.session = [inputs, &service] {
            auto s = std::make_unique<FakeSession>(service.restBase(), service.gatewayUrl());
            s->inputs = inputs;
            return FakeSession::owned(std::move(s));
        };
    }
    QalmoraApp app(std::move(deps));
    // "1280x720" splits into two parts. A part that is missing or not a positive number falls back
    // on its own, so "800" gives 800x720.
    const QStringList size = parser.value("size").split(u'x');
    app.resize(size.value(0).toInt() > 0 ? size.value(0).toInt() : 1280,
               size.value(1).toInt() > 0 ? size.value(1).toInt() : 720);
    app.show();
    // Lets the first routing and layout run before the theme is applied or anything is pushed.
    QCoreApplication::processEvents();
    // The sign-in screen returns the look to the defaults; the picture wears the theme asked for all the same.
    if (signedOut && screen != u"app")
        detach(app.themeProvider().apply(parser.value("theme") == u"light" ? ThemeTokens::lightPreset()
                                                                           : ThemeTokens::darkPreset()));

    // Overlays and the kit page are shown over whatever the router chose, so they work signed in
    // or signed out.
    if (screen == u"dialog") {
        detach(OverlayHost::of(&app)->showDialog(
            dialogContent(QStringLiteral("Create channel"), QStringLiteral("Text channels hold messages; voice "
                                                                           "channels hold calls."))));
    } else if (screen == u"sheet") {
        detach(OverlayHost::of(&app)->showBottomSheet(
            dialogContent(QStringLiteral("Pick a reaction"), QStringLiteral("😀 🎉 ❤️ 👍"))));
    } else if (screen == u"message") {
        BottomMessage::show(&app, QStringLiteral("Invite link copied"));
    } else if (screen == u"kit") {
        detach(app.navigator()->push(kitPage()));
    }
    AppContext& context = app.context();
    // Screens pushed below read the signed-in user from the state, so it is set before any of them
    // is built.
    if (!signedOut)
        context.state.currentUser = AppUser::fromJson(Json{{"id", "u1"},
                                                           {"username", "alice.wonderland"},
                                                           {"tag", "0042"},
                                                           {"displayName", "Alice Wonderland <b>bold</b>"},
                                                           {"status", "online"},
                                                           {"role", "ADMIN"}});
    // By default the whole window is grabbed; the file dialog changes this because it is a window
    // of its own.
    QWidget* grabbed = &app;
    QFileDialog* fileDialog = nullptr;
    if (screen == u"controls") detach(app.navigator()->push(controlsPage()));
    if (screen == u"settings") detach(app.navigator()->push(new SettingsScreen(context)));
    if (screen == u"personalization") detach(app.navigator()->push(new PersonalizationScreen(context)));
    if (screen == u"privacy") detach(app.navigator()->push(new PrivacyScreen(context)));
    if (screen == u"voice-settings") detach(app.navigator()->push(new VoiceSettingsScreen(context, twoMicrophones)));
    if (screen == u"profile-edit") detach(app.navigator()->push(new ProfileEditScreen(context)));
    const bool adminScreen = screen == u"admin" || screen == u"admin-detail" || screen == u"new-badge" ||
                             screen == u"ban" || screen == u"change-tag" || screen == u"admin-edit-profile";
    // Every admin screen starts from the badge panel; the ones other than admin then select an
    // account and open a dialog further down.
    if (adminScreen) detach(app.navigator()->push(new AdminBadgePanel(context)));
    if (screen == u"profile") detach(app.navigator()->push(new ProfileScreen(context, QStringLiteral("u2"))));
    if (screen == u"server-roles") {
        // Roles are filled before the shared server setup below, which only adds its own role list
        // when this one is empty.
        context.state.rolesByServer[QStringLiteral("s1")] = {
            ServerRole::fromJson(Json{{"id", "r1"},
                                      {"serverId", "s1"},
                                      {"name", "Moderators of the base camp"},
                                      {"color", -1424062},
                                      {"permissions", "200"},
                                      {"position", 1}})};
    }
    const bool serverScreen = screen == u"server-settings" || screen == u"server-roles" ||
                              screen == u"server-members" || screen == u"server-invites" || screen == u"assign-roles";
    if (serverScreen) {
        // Members with look-alike and non-Latin names, one of them right to left, to test how the
        // member rows draw and line up such names.
        context.state.membersByServer[QStringLiteral("s1")] = {
            ServerMember::fromJson(Json{{"userId", "u1"}, {"username", "alice.wonderland"}, {"tag", "0042"}}),
            ServerMember::fromJson(Json{{"userId", "u2"}, {"username", "bob"}, {"tag", "0007"}}),
            ServerMember::fromJson(Json{{"userId", "u3"}, {"username", "b\u043Eb"}, {"tag", "0013"}}),
            ServerMember::fromJson(Json{{"userId", "u4"}, {"username", "\u05D1\u05D5\u05D1"}, {"tag", "1234"}})};
        if (context.state.rolesByServer[QStringLiteral("s1")].empty())
            context.state.rolesByServer[QStringLiteral("s1")] = {
                ServerRole::fromJson(Json{{"id", "r1"},
                                          {"serverId", "s1"},
                                          {"name", "Moderators of the base camp"},
                                          {"color", -1424062},
                                          {"permissions", "200"},
                                          {"position", 1}})};
    }
    // The server is pushed with no channels, since the settings tabs here do not list them.
    if (serverScreen)
        detach(app.navigator()->push(
            new ServerSettingsScreen(context, ServerModel::fromJson(Json{{"id", "s1"},
                                                                         {"name", "Base camp"},
                                                                         {"iconUrl", nullptr},
                                                                         {"ownerId", "u1"},
                                                                         {"channels", Json::array()}}))));
    if (screen == u"file-dialog") {
        // The dialog the pictures are picked with, as a window of its own over the client.
        fileDialog = new QFileDialog(&app, QString(), QDir::homePath(), QStringLiteral("*.png *.jpg"));
        fileDialog->setOption(QFileDialog::DontUseNativeDialog);
        // Three quarters of the window in each direction: at 1280x720 the dialog is 960x540.
        fileDialog->resize(app.width() * 3 / 4, app.height() * 3 / 4);
        fileDialog->show();
        grabbed = fileDialog;
    }
    // These screens need a server and channel chosen in the home shell before they are opened.
    const bool inServer = screen == u"chat" || screen == u"profile-popup" || screen == u"create-channel" ||
                          screen == u"voice" || screen == u"emoji-sheet" || screen == u"custom-status" ||
                          screen == u"status-menu";
    if (inServer) fillServer(context.state);
    if (screen == u"friends" || screen == u"dms" || screen == u"chat") fillFriends(context.state);
    if (HomeShell* shell = homeShell(app)) {
        // Tells listeners the state was filled and runs the event loop, so the shell rebuilds from
        // the new servers and friends before anything is selected.
        context.state.notifyListeners();
        QCoreApplication::processEvents();
        if (inServer) {
            shell->shellState().selectSection(TopSection::servers);
            shell->_selectServer(context.state.servers.front());
            // Index 3 is the voice channel; every other screen here opens #general at index 0.
            shell->selectChannel(context.state.servers.front().channels.at(screen == u"voice" ? 3 : 0));
        }
        // The voice participants are added after the channel is chosen; the panel is drawn later,
        // once the event loops below have run.
        if (screen == u"voice")
            context.state.voiceStatesByChannel[QStringLiteral("c3")] = {
                VoiceParticipant{QStringLiteral("u2"), QStringLiteral("bob"), QStringLiteral("0042"), true, false},
                VoiceParticipant{QStringLiteral("u3"), QStringLiteral("Carol Longname-Smith"), QStringLiteral("0042"),
                                 false, true}};
        if (screen == u"emoji-sheet") detach(showEmojiPicker(shell));
        if (screen == u"custom-status") detach(shell->rail()->_showCustomStatusDialog());
        if (screen == u"status-menu") detach(shell->rail()->_showStatusMenu());
        // In the narrow arrangement the direct messages are the page and the friends screen opens over it.
        if (screen == u"friends") shell->openFriends();
        if (screen == u"profile-popup") detach(showProfilePopup(shell, context, QStringLiteral("u2")));
        if (screen == u"create-server") detach(CreateOrJoinServerDialog::open(context, shell));
        if (screen == u"create-channel")
            detach(CreateChannelDialog::open(context, shell, {context.state.servers.front().channels.at(2)},
                                             std::nullopt));
        // The invite dialog is shown over the shell, using the shell's own translations.
        if (screen == u"invite") detach(OverlayHost::of(shell)->showDialog(new CreateInviteDialog(*L::of(shell))));
    }
    if (auto* auth = app.findChild<AuthScreen*>()) {
        // The form opens in either mode (registration on a device that never signed in): the one asked for is set.
        if (screen != u"app" && auth->isRegisterMode() != (screen == u"register"))
            auth->findChild<QPushButton*>(QStringLiteral("authSwitch"))->click();
        if (screen == u"two-factor-code") {
            // Fills the sign-in form through the named child widgets, as a user would type.
            auth->findChild<QLineEdit*>(QStringLiteral("usernameInput"))->setText(QStringLiteral("alice.wonderland"));
            auth->findChild<QLineEdit*>(QStringLiteral("tagInput"))->setText(QStringLiteral("0042"));
            auth->findChild<QLineEdit*>(QStringLiteral("passwordInput"))->setText(QStringLiteral("correct horse"));
            auth->findChild<QPushButton*>(QStringLiteral("authSubmit"))->click();
            // Gives the scripted 401 totp_required reply time to arrive, so the form has switched
            // to asking for the code before the grab.
            QTest::qWait(500);
        }
    }
    // The setup dialog gets a fixed secret and enrolment URI, so the picture is the same on every
    // run.
    if (screen == u"two-factor-setup")
        detach(OverlayHost::of(&app)->showDialog(new TwoFactorSetupDialog(
            context.locale, context.state.api, QStringLiteral("JBFHX9CSUMMI2IFVJBFHX9CSUMMI2IFV"),
            QStringLiteral("otpauth://totp/Qalmora:alice?secret=JBFHX9CSUMMI2IFV"))));
    // Three rounds let work queued by earlier rounds, such as pushes and detached tasks, also run.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (screen == u"server-members" || screen == u"server-invites" || screen == u"assign-roles") {
        auto* settings = qobject_cast<ServerSettingsScreen*>(app.navigator()->top());
        // Tab 2 holds the members and tab 3 the invites; tab 1 holds the roles and is used for the
        // server-roles screen below.
        if (settings) settings->tabButton(screen == u"server-invites" ? 3 : 2)->click();
        QCoreApplication::processEvents();
        auto* members = settings ? qobject_cast<MembersTab*>(settings->currentTab()) : nullptr;
        // Clicks the assign button on the second member's card to open the role assignment for
        // that member.
        if (screen == u"assign-roles" && members && !members->cards().empty() && members->cards().at(1)->assignButton())
            members->cards().at(1)->assignButton()->click();
    }
    if (adminScreen && screen != u"admin") {
        // The second account selected, with its detail; the dialogs open over it.
        auto* panel = qobject_cast<AdminBadgePanel*>(app.navigator()->top());
        // Polls for up to 50 × 20 ms, about one second, until the scripted search has returned
        // both accounts.
        for (int i = 0; panel && panel->users().size() < 2 && i < 50; ++i) QTest::qWait(20);
        // The second account is the one with a scripted detail reply.
        if (panel && panel->users().size() >= 2) detach(panel->_select(panel->users().at(1)));
        // Waits again, with the same limit, for that detail to load before any dialog is opened
        // over it.
        for (int i = 0; panel && !panel->userDetail() && i < 50; ++i) QTest::qWait(20);
        // Maps each screen to the object name of the button that opens its dialog. admin-detail
        // maps to nullptr, so that screen stops at the detail.
        const char* button = screen == u"new-badge"            ? "adminNewBadge"
                             : screen == u"ban"                ? "adminBan"
                             : screen == u"change-tag"         ? "adminChangeTag"
                             : screen == u"admin-edit-profile" ? "adminEditProfile"
                                                               : nullptr;
        if (panel && button) {
            if (auto* b = panel->findChild<QPushButton*>(QString::fromLatin1(button))) b->click();
        }
    }
    if (screen == u"server-roles") {
        // The roles tab with its one role open in the editor.
        auto* settings = qobject_cast<ServerSettingsScreen*>(app.navigator()->top());
        if (settings) settings->tabButton(1)->click();
        QCoreApplication::processEvents();
        auto* tab = settings ? qobject_cast<RolesTab*>(settings->currentTab()) : nullptr;
        // Emits the row's tapped signal directly, which opens the role editor as a tap would.
        if (tab && !tab->rows().empty()) Q_EMIT tab->rows().front()->tapped();
    }
    // A last pause so pending replies and repaints land before the picture is taken.
    QTest::qWait(300);

    QImage image;
    if (parser.isSet("tooltip")) {
        // The widget is found by object name anywhere under the app window; a name that matches
        // nothing ends the run with code 1.
        auto* target = app.findChild<QWidget*>(parser.value("tooltip"));
        if (!target) {
            std::fprintf(stderr, "no widget named %s\n", qPrintable(parser.value("tooltip")));
            return 1;
        }
        // The pointer is moved over the widget as a user's would be; where the platform moves no pointer
        // (offscreen), the tooltip is shown directly.
        const QPoint at = target->mapToGlobal(target->rect().center());
        QCursor::setPos(app.screen(), at);
        // Waits longer than the usual tooltip delay, so a platform that does track the pointer has
        // time to show the tip itself.
        QTest::qWait(1500);
        if (!QToolTip::isVisible()) QToolTip::showText(at, target->toolTip(), target);
        QTest::qWait(300);
        // Grabs the whole screen rather than one widget, because the tooltip is a separate
        // top-level window that a widget grab would leave out.
        image = app.screen()->grabWindow(0).toImage();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Qt's tooltip window is matched by class name; only the visible ones are measured and
            // saved.
            if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
            // Prints the size, size hint and font, so a clipped or wrongly scaled tooltip can be
            // spotted without opening the image.
            std::printf("tooltip %dx%d, size hint %dx%d, font %s %d px\n", w->width(), w->height(),
                        w->sizeHint().width(), w->sizeHint().height(), qPrintable(w->font().family()),
                        w->font().pixelSize());
            // The tooltip and a little around it, four times as large, beside the screen.
            QString zoomed = parser.value("out");
            // "shot.png" becomes "shot-tooltip.png". Every ".png" in the path is replaced, not
            // only the last one.
            zoomed.replace(QStringLiteral(".png"), QStringLiteral("-tooltip.png"));
            // 8 px of margin on each side makes the crop w+16 by h+16. Scaling to 4w+64 by 4h+64
            // is exactly four times that.
            image.copy(w->geometry().adjusted(-8, -8, 8, 8))
                .scaled(w->width() * 4 + 64, w->height() * 4 + 64)
                .save(zoomed);
        }
    } else {
        // Renders only the chosen widget, either the app window or the file dialog, without the
        // rest of the screen.
        image = grabbed->grab().toImage();
    }
    // A failed write exits with code 1 and a message on stderr, so a script calling the tool can
    // tell a missing picture from a saved one.
    if (!image.save(parser.value("out"), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value("out")));
        return 1;
    }
    // On success, prints the path and the pixel size of the saved image.
    std::printf("%s: %dx%d\n", qPrintable(parser.value("out")), image.width(), image.height());
    return 0;
}
