// The pages a narrow window shows whole: at every width the window may take, from the narrowest to a wide one, in
// each language, every control of the server settings (each tab, the role editor open), the personalization page
// and the admin panel with a user selected lies inside the window or in a column that scrolls to it, no text of a
// control is cut without an ellipsis, and no page holds the window wider than it was made.

#include "screens/admin/admin_badge_panel.h"
#include "screens/server/roles_tab.h"
#include "screens/server/server_settings_screen.h"
#include "screens/settings/personalization_screen.h"
#include "support/screen_fixture.h"
#include "widgets/elided_check_box.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include "support/qt_test.h"

using scripted::Reply;

namespace {

// The narrowest window the client is used in (the width of a small phone-sized window), and the widths above it.
constexpr int kNarrowest = 360;

QString pathOf(const QWidget* w, const QWidget* top) {
    QStringList names;
    for (const QWidget* p = w; p && p != top; p = p->parentWidget())
        names.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
    return names.join(u'/');
}

QString textOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    return {};
}

bool isControl(const QWidget* w) {
    if (qobject_cast<const QScrollBar*>(w)) return false;
    // The clear button of a search field belongs to the field.
    if (qobject_cast<const QLineEdit*>(w->parentWidget())) return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w);
}

// Where `w` cannot be reached: a part outside one of its ancestors (the window included), seen through every scroll
// area on the way as that area can scroll; empty when the whole of it can be brought into view.
QString cut(const QWidget* w, const QWidget* top) {
    QRect r = w->rect();
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p && child != top; child = p, p = p->parentWidget()) {
        const auto* area = p->parentWidget() ? qobject_cast<const QScrollArea*>(p->parentWidget()) : nullptr;
        if (area && area->viewport() == p && area->widget() == child) {
            // In the content: the whole width must fit the viewport (nothing scrolls sideways); any height is
            // reached by scrolling, a viewport's height at a time.
            if (r.left() < 0 || r.right() >= p->width() + 1)
                return QStringLiteral("wider than the column of %1").arg(pathOf(area, top));
            if (r.bottom() >= p->height() + 1 && area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
                return QStringLiteral("below the fold of %1").arg(pathOf(area, top));
            r = QRect(r.left(), 0, r.width(), std::min(r.height(), p->height()));
            continue;
        }
        r.translate(child->pos());
        if (!p->rect().adjusted(-1, -1, 1, 1).contains(r))
            return QStringLiteral("cut by %1 (%2,%3 %4x%5 in %6x%7)")
                .arg(pathOf(p, top))
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .arg(p->width())
                .arg(p->height());
    }
    return {};
}

// The faults of the page in `top`: unreachable controls, and texts of controls and one-line labels drawn narrower
// than they are without an ellipsis.
QStringList faults(const QWidget* top) {
    QStringList out;
    for (const QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || w->width() <= 0) continue;
        if (isControl(w)) {
            const QString where = cut(w, top);
            if (!where.isEmpty())
                out << pathOf(w, top) + QStringLiteral(" \"") + textOf(w) + QStringLiteral("\": ") + where;
        }
        const auto* label = qobject_cast<const QLabel*>(w);
        const bool clipsText = (label && !label->wordWrap() && label->pixmap().isNull() && !label->text().isEmpty() &&
                                label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) ||
                               (qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const ElidedCheckBox*>(w) &&
                                !textOf(w).isEmpty());
        if (clipsText && w->width() + 1 < w->minimumSizeHint().width())
            out << pathOf(w, top) + QStringLiteral(" \"") + textOf(w) + QStringLiteral("\" cut: ") +
                       QString::number(w->width()) + QStringLiteral(" of ") + QString::number(w->sizeHint().width());
    }
    return out;
}

enum class Page { general, roles, members, invites, personalization, admin };

Json roleJson() {
    return Json{{"id", "r1"},        {"serverId", "s1"},     {"name", "Moderators of the base camp"},
                {"color", -1424062}, {"permissions", "127"}, {"position", 1}};
}

Json memberJson(const char* id, const char* name) {
    return Json{{"userId", id}, {"username", name}, {"tag", "0001"}, {"nickname", nullptr}, {"status", "online"}};
}

Json adminUser() {
    return Json{{"id", "u2"},        {"username", "bartholomew.longname"},
                {"tag", "0042"},     {"role", "ADMIN"},
                {"banned", true},    {"badges", Json::array()},
                {"status", "online"}};
}

// Puts `page` into the fixture's window with what its controls show, the way a user reaches it.
void open(ScreenFixture& f, Page page, QWidget*& shown) {
    f.state.currentUser = AppUser::fromJson(
        Json{{"id", "owner"}, {"username", "olga"}, {"tag", "0001"}, {"status", "online"}, {"role", "ADMIN"}});
    f.service.reply("GET", "/servers/s1/roles", Reply::json(200, Json::array({roleJson()})));
    f.service.reply(
        "GET", "/servers/s1/members",
        Reply::json(200, Json::array({memberJson("owner", "olga"), memberJson("u2", "bartholomew.longname")})));
    f.service.reply("GET", "/servers/s1/invites",
                    Reply::json(200, Json::array({Json{{"id", "i1"},
                                                       {"code", "BASECAMP7"},
                                                       {"uses", 3},
                                                       {"maxUses", 100},
                                                       {"expiresAt", "2099-01-01T10:00:00Z"}}})));
    f.service.reply("GET", "/badges",
                    Reply::json(200, Json::array({Json{{"id", "b1"},
                                                       {"key", "moderator"},
                                                       {"name", "Moderator of the base camp"},
                                                       {"description", "Keeps order"},
                                                       {"icon", "⭐"},
                                                       {"color", -10983950}}})));
    f.service.reply("GET", "/admin/users", Reply::json(200, Json::array({adminUser()})));
    f.service.reply(
        "GET", "/admin/users/u2",
        Reply::json(
            200, Json{{"banned", true},
                      {"bannedReason", "Spam in every channel of the server"},
                      {"isPremium", false},
                      {"devices", Json::array({Json{
                                      {"platform", "windows"}, {"name", "Windows Desktop"}, {"revokedAt", nullptr}}})},
                      {"displayName", nullptr},
                      {"bio", nullptr}}));
    switch (page) {
        case Page::personalization:
            shown = f.show(new PersonalizationScreen(f.context));
            return;
        case Page::admin: {
            auto* panel = f.show(new AdminBadgePanel(f.context));
            shown = panel;
            QWidget* tile = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((tile = panel->findChild<QWidget*>("adminUserTile")), 5000);
            QTest::mouseClick(tile, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(panel->findChild<QWidget*>("adminDevice"), 5000);
            return;
        }
        default:
            break;
    }
    auto* settings = f.show(
        new ServerSettingsScreen(f.context, ServerModel::fromJson(Json{{"id", "s1"},
                                                                       {"name", "Base camp of the northern ridge"},
                                                                       {"iconUrl", nullptr},
                                                                       {"ownerId", "owner"},
                                                                       {"channels", Json::array()}})));
    shown = settings;
    QTRY_VERIFY_WITH_TIMEOUT(f.state.rolesByServer.contains(QStringLiteral("s1")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(f.state.membersByServer.contains(QStringLiteral("s1")), 5000);
    const int tab = page == Page::general ? 0 : page == Page::roles ? 1 : page == Page::members ? 2 : 3;
    settings->tabButton(tab)->click();
    if (page == Page::roles) {
        auto* roles = qobject_cast<RolesTab*>(settings->currentTab());
        QTRY_VERIFY(!roles->rows().empty());
        Q_EMIT roles->rows().front()->tapped();
        QVERIFY(roles->editor());
    }
    if (page == Page::invites) QTRY_VERIFY_WITH_TIMEOUT(settings->findChild<QWidget*>("inviteCard"), 5000);
}

const char* pageName(Page page) {
    switch (page) {
        case Page::general:
            return "server general";
        case Page::roles:
            return "server roles";
        case Page::members:
            return "server members";
        case Page::invites:
            return "server invites";
        case Page::personalization:
            return "personalization";
        case Page::admin:
            return "admin with a user";
    }
    return "";
}

}  // namespace

class NarrowWindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyControlIsReachable_data();
    void everyControlIsReachable();
};

void NarrowWindowsTest::everyControlIsReachable_data() {
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    for (Page page : {Page::general, Page::roles, Page::members, Page::invites, Page::personalization, Page::admin})
        for (const char* language : {"en", "de", "pl"})
            for (int width : {kNarrowest, 480, 640, 1280})
                QTest::addRow("%s, %s, %d", pageName(page), language, width)
                    << page << QString::fromLatin1(language) << width;
}

void NarrowWindowsTest::everyControlIsReachable() {
    QFETCH(Page, page);
    QFETCH(QString, language);
    QFETCH(int, width);
    ScreenFixture f(language);
    QWidget* screen = nullptr;
    open(f, page, screen);
    if (QTest::currentTestFailed()) return;
    f.window.resize(width, 600);
    QCoreApplication::processEvents();
    f.grab(&f.window, QStringLiteral("narrow-%1.png")
                          .arg(QString::fromLatin1(QTest::currentDataTag()))
                          .replace(QStringLiteral(", "), QStringLiteral("-"))
                          .replace(u' ', u'-'));
    // The page lets the window be as narrow as it was made; else the widest holders are named.
    if (f.window.width() != width) {
        const auto needs = [](const QWidget* w) { return std::max(w->minimumWidth(), w->minimumSizeHint().width()); };
        QStringList wide;
        for (const QWidget* w : screen->findChildren<QWidget*>())
            if (w->isVisibleTo(screen) && needs(w) > width &&
                std::none_of(w->children().begin(), w->children().end(), [&](const QObject* c) {
                    auto* cw = qobject_cast<const QWidget*>(c);
                    return cw && cw->isVisibleTo(screen) && needs(cw) > width;
                }))
                wide << pathOf(w, screen) + QStringLiteral(" needs ") + QString::number(needs(w));
        QVERIFY2(false, qPrintable(QStringLiteral("the window stays %1 wide (the page asks for %2): %3")
                                       .arg(f.window.width())
                                       .arg(screen->minimumSizeHint().width())
                                       .arg(wide.join(QStringLiteral("; ")))));
    }
    QVERIFY2(screen->minimumSizeHint().width() <= width,
             qPrintable(QString::number(screen->minimumSizeHint().width())));
    const QStringList found = faults(&f.window);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n  "))));
}

QTEST_MAIN(NarrowWindowsTest)
#include "test_narrow_windows.moc"
