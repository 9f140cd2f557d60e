#include "models/app_user.h"
#include "models/color_codec.h"
#include "models/server_member.h"
#include "png_bytes.h"
#include "support/screen_fixture.h"
#include "widgets/elided_label.h"
#include "widgets/network_image_cache.h"
#include "widgets/profile_card.h"
#include "widgets/unread_count_badge.h"
#include "widgets/user_avatar.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include "support/qt_test.h"

#include <optional>

Q_DECLARE_METATYPE(std::optional<std::int64_t>)
Q_DECLARE_METATYPE(std::optional<PresenceStatus>)

namespace {

QPalette pagePalette(QColor window = QColor(0xFF19191Du)) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Highlight, QColor(0xFFE8384Fu));
    return p;
}

QImage render(const UserAvatar::Fields& f, const QImage& picture = {}, const QPalette& palette = pagePalette()) {
    QImage image(UserAvatar::extent(f), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    UserAvatar::paint(p, {0, 0}, f, palette, picture);
    return image;
}

UserAvatar::Fields plain(double radius, std::optional<std::int64_t> color = std::nullopt) {
    return {radius, std::nullopt, std::nullopt, color, QColor(0xFF112233u), std::nullopt, std::nullopt};
}

AppUser user(std::function<void(AppUser::Fields&)> change = {}) {
    AppUser::Fields f{.id = QStringLiteral("u1"),
                      .username = QStringLiteral("nova"),
                      .tag = QStringLiteral("0042"),
                      .displayName = QStringLiteral("Nova Star"),
                      .avatarUrl = std::nullopt,
                      .avatarEmoji = std::nullopt,
                      .avatarColor = std::nullopt,
                      .customStatus = std::nullopt,
                      .statusEmoji = std::nullopt,
                      .nameColor = std::nullopt,
                      .badges = std::vector<Badge>{},
                      .status = PresenceStatus::offline};
    if (change) change(f);
    return AppUser(std::move(f));
}

bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace

class TestAvatarAndCard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- avatar

    void dotDiameterIsHeldBetweenTenAndSixteen_data() {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("diameter");
        QTest::newRow("12 raised to the minimum") << 12.0 << 10.0;
        QTest::newRow("14") << 14.0 << 10.5;
        QTest::newRow("16") << 16.0 << 12.0;
        QTest::newRow("22 lowered to the maximum") << 22.0 << 16.0;
        QTest::newRow("64") << 64.0 << 16.0;
    }
    void dotDiameterIsHeldBetweenTenAndSixteen() {
        QFETCH(double, radius);
        QFETCH(double, diameter);
        QCOMPARE(UserAvatar::dotDiameter(radius), diameter);
    }

    void fillComesFromTheStoredColourElseTheFallback_data() {
        QTest::addColumn<std::optional<std::int64_t>>("stored");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("none falls back") << std::optional<std::int64_t>() << QColor(0xFF112233u);
        QTest::newRow("0 is transparent, not missing") << std::optional<std::int64_t>(0) << QColor(Qt::transparent);
        QTest::newRow("negative ARGB") << std::optional<std::int64_t>(std::int64_t(std::int32_t(0xFF5865F2u)))
                                       << QColor(0xFF5865F2u);
        QTest::newRow("unsigned spelling") << std::optional<std::int64_t>(0xFF57F287LL) << QColor(0xFF57F287u);
    }
    void fillComesFromTheStoredColourElseTheFallback() {
        QFETCH(std::optional<std::int64_t>, stored);
        QFETCH(QColor, fill);
        const QImage image = render(plain(20, stored));
        // Inside the circle, clear of the centred icon.
        QVERIFY(near(image.pixelColor(20, 4), fill));
        // Outside it, nothing is drawn.
        QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
    }

    // The icon stands out from the page: light on a dark theme, dark on a light one, also where the list under it
    // has a transparent ground and only its text colour tells the theme (the chat's message list).
    void iconContrastsWithThePage_data() {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("lightIcon");
        QTest::newRow("dark page") << QColor(0xFF19191Du) << QColor(Qt::white) << true;
        QTest::newRow("light page") << QColor(Qt::white) << QColor(0xFF060607u) << false;
        QTest::newRow("transparent list, light theme") << QColor(Qt::transparent) << QColor(0xFF060607u) << false;
        QTest::newRow("transparent list, dark theme") << QColor(Qt::transparent) << QColor(Qt::white) << true;
    }
    void iconContrastsWithThePage() {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(bool, lightIcon);
        QPalette palette = pagePalette(window);
        palette.setColor(QPalette::WindowText, text);
        UserAvatar::Fields f = plain(20);
        f.fallbackColor = QColor(0xFF808080u);
        const QImage image = render(f, {}, palette);
        // The icon's ink: what differs from the grey fill in the middle of the circle.
        double lightness = 0;
        int ink = 0;
        for (int y = 12; y < 28; ++y)
            for (int x = 12; x < 28; ++x)
                if (!near(image.pixelColor(x, y), f.fallbackColor, 40)) {
                    lightness += image.pixelColor(x, y).lightnessF();
                    ++ink;
                }
        QVERIFY(ink > 20);
        QCOMPARE(lightness / ink > 0.5, lightIcon);
    }

    void emptyEmojiShowsThePersonIcon() {
        UserAvatar::Fields none = plain(20), empty = plain(20), emoji = plain(20);
        empty.avatarEmoji = QString();
        emoji.avatarEmoji = QStringLiteral("😀");
        QCOMPARE(render(empty), render(none));
        QVERIFY(render(emoji) != render(none));
        // The icon draws something over the middle of the fill.
        const QImage icon = render(none);
        int ink = 0;
        for (int y = 12; y < 28; ++y)
            for (int x = 12; x < 28; ++x)
                if (!near(icon.pixelColor(x, y), QColor(0xFF112233u))) ++ink;
        QVERIFY(ink > 20);
    }

    void presenceDotAtTheLowerRight_data() {
        QTest::addColumn<std::optional<PresenceStatus>>("presence");
        QTest::addColumn<std::optional<QColor>>("ring");
        QTest::newRow("online, own ring") << std::optional(PresenceStatus::online) << std::optional(QColor(Qt::white));
        QTest::newRow("idle, page background") << std::optional(PresenceStatus::idle) << std::optional<QColor>();
        QTest::newRow("dnd") << std::optional(PresenceStatus::dnd) << std::optional<QColor>();
        QTest::newRow("offline is grey, not absent")
            << std::optional(PresenceStatus::offline) << std::optional<QColor>();
        QTest::newRow("none: no dot") << std::optional<PresenceStatus>() << std::optional<QColor>();
    }
    void presenceDotAtTheLowerRight() {
        QFETCH(std::optional<PresenceStatus>, presence);
        QFETCH(std::optional<QColor>, ring);
        UserAvatar::Fields f = plain(16);  // a 12-pixel dot
        f.presence = presence;
        f.presenceRingColor = ring;
        const QImage image = render(f);
        if (!presence) {
            QCOMPARE(image.size(), QSize(32, 32));
            QVERIFY(near(image.pixelColor(26, 26), QColor(0xFF112233u)));
            return;
        }
        // The dot's right and bottom edges are 1 pixel outside the 32-pixel circle: it spans 21..33.
        QCOMPARE(image.size(), QSize(33, 33));
        QVERIFY(near(image.pixelColor(27, 27), presenceColor(*presence)));
        QVERIFY(near(image.pixelColor(22, 27), ring.value_or(QColor(0xFF19191Du)), 20));
        QVERIFY(near(image.pixelColor(32, 27), ring.value_or(QColor(0xFF19191Du)), 40));
    }

    void fromUserTakesThePictureFieldsButNeverThePresence() {
        ServerMember member;
        member.userId = QStringLiteral("u2");
        member.avatarUrl = QStringLiteral("http://127.0.0.1:1/a.png");
        member.avatarEmoji = QStringLiteral("🐱");
        member.avatarColor = 0xFF00FF00LL;
        member.status = PresenceStatus::online;
        const auto f = UserAvatar::fromUser(member, Qt::red, 14);
        QCOMPARE(f.radius, 14.0);
        QCOMPARE(f.avatarUrl, member.avatarUrl);
        QCOMPARE(f.avatarEmoji, member.avatarEmoji);
        QCOMPARE(f.avatarColor, member.avatarColor);
        QCOMPARE(f.fallbackColor, QColor(Qt::red));
        QVERIFY(!f.presence);
        const auto withDot = UserAvatar::fromUser(
            user(), Qt::red, 14, {.presence = PresenceStatus::idle, .presenceRingColor = std::nullopt});
        QCOMPARE(withDot.presence, std::optional(PresenceStatus::idle));
    }

    void thePictureCoversTheCircleOnceLoaded() {
        scripted::Service service;
        service.reply("GET", "/pics/blue.png", {200, pngBytes({20, 20}, Qt::blue), "image/png"});
        const QString url = service.restBase() + "/pics/blue.png";
        QWidget window;
        window.setPalette(pagePalette());
        auto* avatar = new UserAvatar(20, url, QStringLiteral("😀"), std::nullopt, QColor(0xFF112233u), &window);
        window.show();
        QVERIFY(near(avatar->grab().toImage().pixelColor(20, 4), QColor(0xFF112233u)));
        QTRY_VERIFY(near(avatar->grab().toImage().pixelColor(20, 4), Qt::blue));
        QVERIFY(near(avatar->grab().toImage().pixelColor(20, 20), Qt::blue));
        // Clipped to the circle.
        QCOMPARE(avatar->grab().toImage().pixelColor(1, 1).alpha(), 0);
        // A second avatar of the same address draws at once, without another download.
        auto* again = new UserAvatar(20, url, std::nullopt, std::nullopt, Qt::red, &window);
        QVERIFY(near(again->grab().toImage().pixelColor(20, 4), Qt::blue));
        QCOMPARE(service.requestsTo("GET", "/pics/blue.png").size(), std::size_t(1));
    }

    void aFailedOrEmptyAddressKeepsTheFallback_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("not found") << QStringLiteral("/pics/missing.png");
        QTest::newRow("empty text") << QString();
    }
    void aFailedOrEmptyAddressKeepsTheFallback() {
        QFETCH(QString, path);
        scripted::Service service;
        const QString url = path.isEmpty() ? QString() : service.restBase() + path;
        QWidget window;
        window.setPalette(pagePalette());
        auto* avatar = new UserAvatar(20, url, std::nullopt, std::nullopt, QColor(0xFF112233u), &window);
        window.show();
        if (!path.isEmpty()) QTRY_VERIFY(NetworkImageCache::shared().hasFailed(url));
        QTest::qWait(20);
        QVERIFY(near(avatar->grab().toImage().pixelColor(20, 4), QColor(0xFF112233u)));
        QCOMPARE(service.requests().size(), std::size_t(path.isEmpty() ? 0 : 1));
    }

    // ---- count badge

    void badgeLabelStopsAt99_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("label");
        QTest::newRow("1") << 1 << QStringLiteral("1");
        QTest::newRow("99") << 99 << QStringLiteral("99");
        QTest::newRow("100") << 100 << QStringLiteral("99+");
        QTest::newRow("12345") << 12345 << QStringLiteral("99+");
    }
    void badgeLabelStopsAt99() {
        QFETCH(int, count);
        QFETCH(QString, label);
        QCOMPARE(UnreadCountBadge::label(count), label);
    }

    void badgeIsAPillInItsColourWithAWhiteBorder() {
        QWidget window;
        auto* one = new UnreadCountBadge(3, QColor(0xFFED4245u), &window);
        auto* many = new UnreadCountBadge(250, QColor(0xFFED4245u), &window);
        window.show();
        QVERIFY(many->sizeHint().width() > one->sizeHint().width());
        QCOMPARE(one->sizeHint().width(), one->sizeHint().height());  // one digit: a circle
        const QImage image = many->grab().toImage();
        const int midY = image.height() / 2;
        QVERIFY(near(image.pixelColor(image.width() / 2, 0), Qt::white, 60));  // border
        QVERIFY(near(image.pixelColor(4, midY), QColor(0xFFED4245u), 20));     // fill
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);                           // rounded ends
        // White digits in the middle.
        int white = 0;
        for (int x = 6; x < image.width() - 6; ++x)
            if (near(image.pixelColor(x, midY), Qt::white, 40)) ++white;
        QVERIFY(white > 0);
        one->setCount(150);
        QCOMPARE(one->sizeHint(), many->sizeHint());
    }

    // ---- profile card

    void cardShowsOnlyTheSectionsItsUserHas_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<std::optional<QString>>("customStatus");
        QTest::addColumn<std::optional<QString>>("statusEmoji");
        QTest::addColumn<bool>("withExtras");                    // badges, bio and creation date
        QTest::addColumn<std::optional<QString>>("statusLine");  // none: no status line
        QTest::addColumn<QStringList>("sections");
        const auto none = std::optional<QString>();
        const QString emoji = QStringLiteral("🎮");
        QTest::newRow("bare") << false << none << none << false << none << QStringList{};
        QTest::newRow("emoji alone") << false << std::optional(QString()) << std::optional(emoji) << false
                                     << std::optional(emoji) << QStringList{};
        QTest::newRow("empty emoji still counts as set")
            << false << none << std::optional(QString()) << false << std::optional(QString()) << QStringList{};
        QTest::newRow("empty status and no emoji")
            << false << std::optional(QString()) << none << false << none << QStringList{};
        QTest::newRow("text alone") << false << std::optional(QStringLiteral("Busy")) << none << false
                                    << std::optional(QStringLiteral("Busy")) << QStringList{};
        QTest::newRow("both") << true << std::optional(QStringLiteral("Busy")) << std::optional(emoji) << false
                              << std::optional(emoji + QStringLiteral(" Busy")) << QStringList{};
        QTest::newRow("full with extras")
            << false << none << none << true << none
            << QStringList{"profileCardBadges", "profileCardBio", "profileCardMemberSince"};
        QTest::newRow("compact never shows the date")
            << true << none << none << true << none << QStringList{"profileCardBadges", "profileCardBio"};
    }
    void cardShowsOnlyTheSectionsItsUserHas() {
        QFETCH(bool, compact);
        QFETCH(std::optional<QString>, customStatus);
        QFETCH(std::optional<QString>, statusEmoji);
        QFETCH(bool, withExtras);
        QFETCH(std::optional<QString>, statusLine);
        QFETCH(QStringList, sections);
        ScreenFixture f;
        const AppUser u = user([&](AppUser::Fields& x) {
            x.customStatus = customStatus;
            x.statusEmoji = statusEmoji;
            if (withExtras) {
                x.badges = std::vector<Badge>{{"b1", "Founder", "Was there first", "⭐", 0xFFD4AF37LL}};
                x.bio = QStringLiteral("Hello there");
                x.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
            }
        });
        auto* card = new ProfileCard(u, f.theme.tokens(), std::nullopt, {}, compact);
        card->setFixedWidth(compact ? 360 : 440);
        f.show(card);
        f.grab(card,
               QStringLiteral("card-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
        auto* status = card->findChild<ElidedLabel*>(QStringLiteral("profileCardStatus"));
        QCOMPARE(status != nullptr, statusLine.has_value());
        if (statusLine) QCOMPARE(status->text(), *statusLine);
        for (const char* name : {"profileCardBadges", "profileCardBio", "profileCardMemberSince"})
            QCOMPARE(card->findChild<QWidget*>(QLatin1String(name)) != nullptr, sections.contains(name));
        QCOMPARE(card->findChild<ElidedLabel*>(QStringLiteral("profileCardName"))->text(), QStringLiteral("Nova Star"));
        QCOMPARE(card->findChild<ElidedLabel*>(QStringLiteral("profileCardHandle"))->text(),
                 QStringLiteral("nova#0042"));
        if (auto* since = card->findChild<QLabel*>(QStringLiteral("profileCardMemberSince")))
            QCOMPARE(since->text(), QStringLiteral("2 January 2024"));
    }

    void cardHeadingsAndBadgeTooltipFollowTheLanguage() {
        ScreenFixture f(QStringLiteral("de"));
        const AppUser u = user([](AppUser::Fields& x) {
            x.badges = std::vector<Badge>{{"b1", "Founder", "Was there first", "⭐", 0xFFD4AF37LL}};
            x.bio = QStringLiteral("Hallo");
            x.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
        });
        auto* card = f.show(new ProfileCard(u, f.theme.tokens(), std::nullopt, {}, false));
        QStringList texts;
        for (auto* label : card->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("ÜBER MICH")));
        QVERIFY(texts.contains(QStringLiteral("MITGLIED SEIT")));
        auto* chip = card->findChild<QWidget*>(QStringLiteral("badgeChip"));
        QVERIFY(chip);
        QCOMPARE(chip->toolTip(), QStringLiteral("Founder\nWas there first"));
    }

    void bannerColours_data() {
        QTest::addColumn<std::optional<std::int64_t>>("start");
        QTest::addColumn<std::optional<std::int64_t>>("end");
        QTest::newRow("neither: flat accent") << std::optional<std::int64_t>() << std::optional<std::int64_t>();
        QTest::newRow("colour only: flat")
            << std::optional<std::int64_t>(0xFF206694LL) << std::optional<std::int64_t>();
        QTest::newRow("gradient") << std::optional<std::int64_t>(0xFF206694LL)
                                  << std::optional<std::int64_t>(0xFFEB459ELL);
    }
    void bannerColours() {
        QFETCH(std::optional<std::int64_t>, start);
        QFETCH(std::optional<std::int64_t>, end);
        ScreenFixture f;
        const AppUser u = user([&](AppUser::Fields& x) {
            x.bannerColor = start;
            x.bannerGradientEnd = end;
        });
        auto* card = new ProfileCard(u, f.theme.tokens(), std::nullopt, {}, false);
        card->setFixedWidth(400);
        f.show(card);
        const QImage image = f.grab(card);
        const QColor startColour = start ? dbIntToColor(*start) : QColor::fromRgba(f.theme.tokens().accent);
        const QColor endColour = end ? dbIntToColor(*end) : startColour;
        QVERIFY(near(image.pixelColor(12, 3), startColour, 16));
        QVERIFY(near(image.pixelColor(396, 97), endColour, 16));
        // Below the banner, the card's own colour.
        QVERIFY(near(image.pixelColor(380, 110), QColor::fromRgba(f.theme.tokens().background1)));
    }

    void aLongNameIsCutOnOneLine_data() {
        QTest::addColumn<bool>("compact");
        QTest::newRow("compact") << true;
        QTest::newRow("full") << false;
    }
    void aLongNameIsCutOnOneLine() {
        QFETCH(bool, compact);
        ScreenFixture f;
        const AppUser u = user([](AppUser::Fields& x) {
            x.displayName = QStringLiteral("Aurelia Maximiliana von Sternenfeld-Hohenberg");
            x.pronouns = QStringLiteral("she/her");
            x.customStatus = QStringLiteral("Shipping the release");
            x.statusEmoji = QStringLiteral("🚀");
            x.avatarEmoji = QStringLiteral("🦊");
            x.avatarColor = 0xFF206694LL;
            x.bannerColor = 0xFF5865F2LL;
            x.bannerGradientEnd = 0xFFEB459ELL;
            x.status = PresenceStatus::online;
            x.badges = std::vector<Badge>{{"b1", "Founder", "Was there first", "⭐", 0xFFD4AF37LL},
                                          {"b2", "Bug Hunter", "Found a bug", "🐛", 0xFF57F287LL},
                                          {"b3", "Early Supporter", "Since day one", "💎", 0xFF00C2FFLL}};
            x.bio = QStringLiteral("Builds things, breaks things, writes it all down afterwards.");
            x.createdAt = QDateTime(QDate(2023, 11, 5), QTime(12, 0), Qt::UTC);
        });
        auto* card = new ProfileCard(
            u, f.theme.tokens(), std::nullopt,
            {new QPushButton(QStringLiteral("Full profile")), new QPushButton(QStringLiteral("Message"))}, compact);
        card->setFixedWidth(compact ? 360 : 440);
        f.show(card);
        f.grab(card, QStringLiteral("card-everything-%1.png").arg(compact ? "compact" : "full"));
        auto* name = card->findChild<ElidedLabel*>(QStringLiteral("profileCardName"));
        QVERIFY(name->shownText().endsWith(QChar(0x2026)));
        QVERIFY(name->geometry().right() < card->width() - 16);
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("profileCardPronouns"))->isVisible());
    }

    void cardDotFallsBackToTheRecordsStatus() {
        ScreenFixture f;
        const AppUser u = user([](AppUser::Fields& x) { x.status = PresenceStatus::offline; });
        auto* own = new ProfileCard(u, f.theme.tokens(), std::nullopt, {}, true);
        auto* given = new ProfileCard(u, f.theme.tokens(), PresenceStatus::dnd, {}, true);
        auto dotOf = [](ProfileCard* c) {
            return c->findChild<UserAvatar*>(QStringLiteral("profileCardAvatar"))->fields().presence;
        };
        QCOMPARE(dotOf(own), std::optional(PresenceStatus::offline));
        QCOMPARE(dotOf(given), std::optional(PresenceStatus::dnd));
        delete own;
        delete given;
    }

    void actionsAreShownAndTheCardGrowsWithItsContent() {
        ScreenFixture f;
        const AppUser bare = user();
        auto* plainCard = new ProfileCard(bare, f.theme.tokens(), std::nullopt, {}, true);
        auto* withAction =
            new ProfileCard(bare, f.theme.tokens(), std::nullopt, {new QPushButton(QStringLiteral("Message"))}, true);
        QVERIFY(!plainCard->findChild<QWidget*>(QStringLiteral("profileCardActions")));
        QVERIFY(withAction->findChild<QPushButton*>());
        QVERIFY(withAction->heightForWidth(360) > plainCard->heightForWidth(360));
        delete plainCard;
        delete withAction;
    }
};

QTEST_MAIN(TestAvatarAndCard)
#include "test_avatar_and_card.moc"
