// Renders one screen of the client offscreen at 1280x720 into a PNG:
//   qalmora-screenshot --screen NAME --out FILE.png [--theme dark|light] [--lang de|en|pl]
// NAME: app (as the client starts), spinner, sign-in, home, update-required, incoming-call, dialog, sheet, message,
// kit. Nothing is read from or written to the user's preferences.

#include "core/async.h"
#include "core/preferences.h"
#include "l10n/locale_provider.h"
#include "root/qalmora_app.h"
#include "theme/recording_theme_api.h"
#include "theme/theme_provider.h"
#include "ui/fake_session.h"
#include "widgets/bottom_message.h"
#include "widgets/emoji_text.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"screen", "screen to render", "name", "app"});
    parser.addOption({"out", "PNG file to write", "file", "screenshot.png"});
    parser.addOption({"theme", "dark or light", "theme", "dark"});
    parser.addOption({"lang", "de, en or pl", "lang", "en"});
    parser.addHelpOption();
    parser.process(application);
    const QString screen = parser.value("screen");

    Preferences::useFile(QString());
    Preferences::setString(
        QStringLiteral("active_theme"),
        QString::fromUtf8(
            (parser.value("theme") == u"light" ? ThemeTokens::lightPreset() : ThemeTokens::darkPreset()).encode()));
    Preferences::setString(QStringLiteral("locale_code"), parser.value("lang"));

    RouterInputs inputs;
    inputs.signedIn = true;
    if (screen == u"spinner") inputs.bootstrapping = true;
    if (screen == u"sign-in" || screen == u"app") inputs.signedIn = false;
    if (screen == u"update-required") inputs.versionTooOld = VersionTooOldInfo{QStringLiteral("1.2.0"), std::nullopt};
    if (screen == u"incoming-call") inputs.firstRingingChannelId = QStringLiteral("dm-4711");

    QalmoraApp::Dependencies deps = QalmoraApp::defaultDependencies();
    if (screen != u"app") {
        deps.themeApi = [] { return std::make_unique<RecordingThemeApi>(); };
        deps.session = [inputs] {
            auto s = std::make_unique<FakeSession>();
            s->inputs = inputs;
            return s;
        };
    }
    QalmoraApp app(std::move(deps));
    app.resize(1280, 720);
    app.show();
    QCoreApplication::processEvents();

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
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

    const QImage image = app.grab().toImage();
    if (!image.save(parser.value("out"), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value("out")));
        return 1;
    }
    std::printf("%s: %dx%d\n", qPrintable(parser.value("out")), image.width(), image.height());
    return 0;
}
