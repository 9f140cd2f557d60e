// The permission bit table and its save rule, the role colours as shown, the member's role ids, and the service's
// times with their microseconds, with the invite line built from them.

#include "l10n/l.h"
#include "models/role_color.h"
#include "models/role_permissions.h"
#include "models/server_member.h"
#include "models/server_role.h"
#include "models/service_time.h"
#include "screens/server/invites_tab.h"

#include "support/qt_test.h"

namespace {
using Perms = std::vector<RolePermission>;
using RP = RolePermission;

// Lets test JSON be written with single quotes: every ' becomes ", so a text that holds an
// apostrophe cannot be written this way.
Json J(QString text) {
    return json::parse(text.replace(u'\'', u'"').toUtf8());
}

// A minimal member with userId, username and tag. The extra text is spliced in just before the
// closing brace, so it must begin with a comma, and an empty extra leaves roleIds out altogether.
Json member(const QString& extra) {
    return J(QStringLiteral("{'userId':'u','username':'ann','tag':'0001'%1}").arg(extra));
}
}  // namespace

// Registers the permission list type so that QTest can carry it in a data column and QCOMPARE can
// compare it.
Q_DECLARE_METATYPE(Perms)

class TestServerModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Entry i must have bit i, enum value i and the i-th name, so the table's order is also the
    // bit order 0 to 6.
    void tableNamesBitsZeroToSix() {
        const auto& table = rolePermissionTable();
        const char* names[] = {"MANAGE_CHANNELS", "MANAGE_ROLES",     "KICK_MEMBERS", "BAN_MEMBERS",
                               "MANAGE_MESSAGES", "MENTION_EVERYONE", "ADMINISTRATOR"};
        for (unsigned i = 0; i < table.size(); ++i) {
            QCOMPARE(table[i].bit, i);
            QCOMPARE(unsigned(table[i].permission), i);
            QCOMPARE(QLatin1String(table[i].name), QLatin1String(names[i]));
        }
    }

    // Each row loads a role with the given permissions text, checks which named permissions it
    // holds, then builds the saved value from a new set of ticks. Worked case: 200 is 128 + 64 +
    // 8, so BAN_MEMBERS (bit 3) and ADMINISTRATOR (bit 6) are held, and bit 7 has no box.
    // Unticking administrator sends 200 − 64 = 136, and 255 with everything unticked keeps only
    // the unnamed 128.
    void permissionsHeldAndSaved_data() {
        QTest::addColumn<QString>("loaded");  // as the service sent it
        QTest::addColumn<Perms>("held");      // what the editor ticks
        QTest::addColumn<Perms>("ticked");    // what the owner leaves ticked
        QTest::addColumn<QString>("saved");   // what a save sends
        const Perms all{RP::MANAGE_CHANNELS, RP::MANAGE_ROLES,     RP::KICK_MEMBERS, RP::BAN_MEMBERS,
                        RP::MANAGE_MESSAGES, RP::MENTION_EVERYONE, RP::ADMINISTRATOR};
        QTest::newRow("200: ban and administrator, bit 7 kept")
            << "200" << Perms{RP::BAN_MEMBERS, RP::ADMINISTRATOR} << Perms{RP::BAN_MEMBERS, RP::ADMINISTRATOR} << "200";
        QTest::newRow("200 with administrator unticked")
            << "200" << Perms{RP::BAN_MEMBERS, RP::ADMINISTRATOR} << Perms{RP::BAN_MEMBERS} << "136";
        QTest::newRow("nothing ticked") << "0" << Perms{} << Perms{} << "0";
        QTest::newRow("all seven") << "0" << Perms{} << all << "127";
        QTest::newRow("all bits held, all unticked") << "255" << all << Perms{} << "128";
        // 10^59 + 5: bits 0 and 2 among the named ones; every higher bit goes back exactly.
        QTest::newRow("a 60-digit value") << "100000000000000000000000000000000000000000000000000000000005"
                                          << Perms{RP::MANAGE_CHANNELS, RP::KICK_MEMBERS} << Perms{RP::MANAGE_ROLES}
                                          << "100000000000000000000000000000000000000000000000000000000002";
        // Text that does not read as a number counts as 0, so only the ticked bit is sent:
        // MANAGE_ROLES is bit 1, which gives 2.
        QTest::newRow("unparsable text counts as 0") << "ADMIN" << Perms{} << Perms{RP::MANAGE_ROLES} << "2";
        // A negative value holds no named permission and keeps no unnamed bits: -72 saves as 0,
        // and -255 with KICK_MEMBERS (bit 2) ticked saves as 4.
        QTest::newRow("negative text holds nothing") << "-72" << Perms{} << Perms{} << "0";
        QTest::newRow("negative text, one ticked") << "-255" << Perms{} << Perms{RP::KICK_MEMBERS} << "4";
    }
    void permissionsHeldAndSaved() {
        QFETCH(QString, loaded);
        QFETCH(Perms, held);
        QFETCH(Perms, ticked);
        QFETCH(QString, saved);
        Json body = J(QStringLiteral("{'id':'r','name':'n','serverId':'s'}"));
        // The permissions go in as a JSON string, so the 60-digit row keeps every digit on its way
        // into the model.
        body["permissions"] = loaded.toStdString();
        const ServerRole role = ServerRole::fromJson(body);
        // The held permissions come back in table order, which is the order the rows list them in.
        QCOMPARE(rolePermissionsIn(role.permissions), held);
        // The saved value is the loaded value with bits 0 to 6 replaced by the ticks. Higher bits
        // come back unchanged, and the result is compared as decimal text.
        QCOMPARE(rolePermissionsToSave(role.permissions, ticked).toDecimal(), saved);
    }

    // Stored colours are signed integers. listDot and editorStart differ only for 0, where each
    // has its own fallback (0xFF99AAB5 and 0xFF99AABB). A value whose top byte is zero, such as
    // 10070715 = 0x99AABB or 1, is shown with alpha 0xFF; any other value keeps its own alpha.
    void roleColoursShown_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<uint>("dot");
        QTest::addColumn<uint>("editor");
        QTest::newRow("0: the two fallbacks") << qint64(0) << 0xFF99AAB5u << 0xFF99AABBu;
        QTest::newRow("new role without alpha: opaque") << qint64(10070715) << 0xFF99AABBu << 0xFF99AABBu;
        // -16711936 and 4278255360 are the signed and unsigned spellings of 0xFF00FF00 (4294967296
        // − 16711936 = 4278255360), and both must give the same green.
        QTest::newRow("signed opaque green") << qint64(-16711936) << 0xFF00FF00u << 0xFF00FF00u;
        QTest::newRow("unsigned spelling of the same") << qint64(4278255360) << 0xFF00FF00u << 0xFF00FF00u;
        QTest::newRow("half alpha kept") << qint64(0x80FF0000) << 0x80FF0000u << 0x80FF0000u;
        QTest::newRow("black without alpha") << qint64(1) << 0xFF000001u << 0xFF000001u;
    }
    void roleColoursShown() {
        QFETCH(qint64, stored);
        QFETCH(uint, dot);
        QFETCH(uint, editor);
        QCOMPARE(role_color::listDot(stored).rgba(), QRgb(dot));
        QCOMPARE(role_color::editorStart(stored).rgba(), QRgb(editor));
    }

    // known tells whether roleIds arrived as a list. Absent and null both leave the optional
    // empty, while [] is a known empty list. A list that holds a non-string, or a value that is
    // not a list, makes fromJson throw JsonError.
    void memberRoleIds_data() {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("fails");
        QTest::newRow("absent") << "" << false << QStringList() << false;
        QTest::newRow("null") << ",'roleIds':null" << false << QStringList() << false;
        QTest::newRow("empty") << ",'roleIds':[]" << true << QStringList() << false;
        QTest::newRow("two, in order") << ",'roleIds':['r2','r1']" << true << QStringList{"r2", "r1"} << false;
        QTest::newRow("a number in the list") << ",'roleIds':['r1',2]" << false << QStringList() << true;
        QTest::newRow("not a list") << ",'roleIds':'r1'" << false << QStringList() << true;
    }
    void memberRoleIds() {
        QFETCH(QString, extra);
        QFETCH(bool, known);
        QFETCH(QStringList, ids);
        QFETCH(bool, fails);
        // Rows that throw stop here, since there is no member to inspect.
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(JsonError, ServerMember::fromJson(member(extra)));
            return;
        }
        const ServerMember m = ServerMember::fromJson(member(extra));
        QCOMPARE(m.roleIds.has_value(), known);
        // The ids keep the service's order; they are not sorted.
        if (known) QCOMPARE(*m.roleIds, ids);
    }

    // Each text is parsed with UTC as the zone for texts that name none, then formatted at
    // UTC+02:00. The fraction shows three digits when the microseconds are whole milliseconds and
    // six otherwise. Digits past the sixth are cut, not rounded, so .1234569 shows as .123456.
    void serviceTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");  // in UTC+02:00; empty: unreadable
        QTest::newRow("milliseconds") << "2026-12-16T04:00:00.123Z"
                                      << "2026-12-16 06:00:00.123";
        QTest::newRow("microseconds kept") << "2026-12-16T04:00:00.123456Z"
                                           << "2026-12-16 06:00:00.123456";
        QTest::newRow("whole milliseconds add nothing") << "2026-12-16T04:00:00.120000Z"
                                                        << "2026-12-16 06:00:00.120";
        QTest::newRow("one microsecond") << "2026-12-16T04:00:00.000001Z"
                                         << "2026-12-16 06:00:00.000001";
        QTest::newRow("nanoseconds cut") << "2026-12-16T04:00:00.1234569Z"
                                         << "2026-12-16 06:00:00.123456";
        QTest::newRow("no fraction") << "2026-12-16T04:00:00Z"
                                     << "2026-12-16 06:00:00.000";
        QTest::newRow("no seconds") << "2026-12-16T04:00Z"
                                    << "2026-12-16 06:00:00.000";
        QTest::newRow("own offset") << "2026-12-16T04:00:00.5+01:00"
                                    << "2026-12-16 05:00:00.500";
        // -0130 puts 04:00 at 05:30 UTC, which shows as 07:30 at +02:00. The +01:00 row goes the
        // other way: 04:00 becomes 03:00 UTC and shows as 05:00.
        QTest::newRow("offset without colon") << "2026-12-16T04:00:00-0130"
                                              << "2026-12-16 07:30:00.000";
        QTest::newRow("across midnight") << "2026-12-31T23:30:00Z"
                                         << "2027-01-01 01:30:00.000";
        QTest::newRow("no offset: UTC here") << "2026-12-16T04:00:00"
                                             << "2026-12-16 06:00:00.000";
        // Text that is not a time, a month out of range and anything after the offset all make
        // parse return no value, which the empty shown column marks.
        QTest::newRow("not a time") << "tomorrow"
                                    << "";
        QTest::newRow("month 13") << "2026-13-01T00:00:00Z"
                                  << "";
        QTest::newRow("trailing text") << "2026-12-16T04:00:00Zx"
                                       << "";
    }
    void serviceTimes() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The second argument is the zone used when the text names none.
        const auto t = ServiceTime::parse(text, QTimeZone::utc());
        QCOMPARE(t.has_value(), !shown.isEmpty());
        // format takes the zone to show the time in, which is separate from the zone used for
        // parsing.
        if (t) QCOMPARE(t->format(QTimeZone(2 * 3600)), shown);
    }

    // Every line is built against a fixed now of 12:00 UTC and shown at UTC+02:00. Uses show as
    // "N" without a limit and as "N/M" with one. A missing, null or non-number uses counts as 0,
    // and such a maxUses means no limit. Exhausted appears when uses equals the limit. An expiry
    // before now reads Expired, an expiry at now or later shows its time, and an expiry that does
    // not parse is shown as sent.
    void inviteLines_data() {
        QTest::addColumn<QString>("invite");
        QTest::addColumn<QString>("line");
        QTest::newRow("3 uses, no limit, never") << "{'uses':3,'maxUses':null,'expiresAt':null}"
                                                 << "Used: 3 · Never expires";
        QTest::newRow("3 of 3: exhausted") << "{'uses':3,'maxUses':3,'expiresAt':null}"
                                           << "Used: 3/3 · Never expires · Exhausted";
        QTest::newRow("no uses key") << "{'maxUses':10}"
                                     << "Used: 0/10 · Never expires";
        QTest::newRow("uses null") << "{'uses':null}"
                                   << "Used: 0 · Never expires";
        QTest::newRow("expires later, local time") << "{'uses':1,'expiresAt':'2026-12-17T10:00:00.250Z'}"
                                                   << "Used: 1 · Expires: 2026-12-17 12:00:00.250";
        QTest::newRow("expires later, microseconds") << "{'uses':0,'expiresAt':'2026-12-17T10:00:00.000750Z'}"
                                                     << "Used: 0 · Expires: 2026-12-17 12:00:00.000750";
        QTest::newRow("expired") << "{'uses':0,'expiresAt':'2026-12-16T11:59:59Z'}"
                                 << "Used: 0 · Expired";
        QTest::newRow("expired and exhausted") << "{'uses':5,'maxUses':5,'expiresAt':'2026-12-01T00:00:00Z'}"
                                               << "Used: 5/5 · Expired · Exhausted";
        // One microsecond after now is still in the future, so expiry is compared at microsecond
        // precision, not millisecond.
        QTest::newRow("expiring a microsecond after now") << "{'expiresAt':'2026-12-16T12:00:00.000001Z'}"
                                                          << "Used: 0 · Expires: 2026-12-16 14:00:00.000001";
        QTest::newRow("expiry exactly now is not past") << "{'expiresAt':'2026-12-16T12:00:00Z'}"
                                                        << "Used: 0 · Expires: 2026-12-16 14:00:00.000";
        QTest::newRow("unreadable expiry shown as sent") << "{'expiresAt':'soon'}"
                                                         << "Used: 0 · Expires: soon";
        QTest::newRow("mistyped numbers") << "{'uses':'3','maxUses':'3'}"
                                          << "Used: 0 · Never expires";
    }
    void inviteLines() {
        QFETCH(QString, invite);
        QFETCH(QString, line);
        const ServiceTime now = *ServiceTime::parse(QStringLiteral("2026-12-16T12:00:00Z"), QTimeZone::utc());
        // lookupL picks the texts for a language; the last argument is the zone the expiry is
        // shown in.
        QCOMPARE(invite_line::text(J(invite), lookupL(QStringLiteral("en")), now, QTimeZone(2 * 3600)), line);
    }

    // The same exhausted invite that never expires, in German: all three parts of the line come
    // from that language's texts and keep the same separator.
    void inviteLineInGerman() {
        const ServiceTime now = *ServiceTime::parse(QStringLiteral("2026-12-16T12:00:00Z"), QTimeZone::utc());
        QCOMPARE(invite_line::text(J("{'uses':2,'maxUses':2,'expiresAt':null}"), lookupL(QStringLiteral("de")), now,
                                   QTimeZone::utc()),
                 QStringLiteral("Verwendet: 2/2 · Läuft nie ab · Aufgebraucht"));
    }
};

// Runs without a GUI application, since none of these checks creates a widget.
QTEST_GUILESS_MAIN(TestServerModels)
#include "test_server_models.moc"
