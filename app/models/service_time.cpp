/*
 * Parses the service's ISO 8601 timestamps to microseconds since the epoch and formats them back
 * in a given zone. Qt's date types stop at milliseconds, so the sub-millisecond part is carried
 * separately in both directions.
 */
#include "models/service_time.h"

#include <QRegularExpression>

namespace {
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Rounds toward negative infinity: floorDiv(-1500, 1000) is -2, where plain division gives -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}  // namespace

std::optional<ServiceTime> ServiceTime::parse(const QString& text, const QTimeZone& zoneWithoutOffset) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // Pads and then cuts to six digits: ".5" becomes 500000 microseconds, and ".1234567" becomes
    // 123456.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    const std::int64_t micros = fraction.toLongLong();

    const QString offset = m.captured(8);
    QDateTime at;
    if (offset.isEmpty()) {
        at = QDateTime(date, time, zoneWithoutOffset);
    } else if (offset.compare(u"Z", Qt::CaseInsensitive) == 0) {
        at = QDateTime(date, time, QTimeZone::utc());
    } else {
        QString digits = offset.mid(1);
        digits.remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) return std::nullopt;
        // An offset of "-05:30" gives (5*60+30)*60*-1 = -19800 seconds.
        const int seconds = (hours * 60 + minutes) * 60 * (offset.startsWith(u'-') ? -1 : 1);
        at = QDateTime(date, time, QTimeZone(seconds));
    }
    if (!at.isValid()) return std::nullopt;
    return ServiceTime{at.toMSecsSinceEpoch() * 1000 + micros};
}

QString ServiceTime::format(const QTimeZone& zone) const {
    const std::int64_t millis = floorDiv(microsSinceEpoch, 1000);
    // Floor division keeps this within 0..999, so a moment before 1970 formats as an earlier
    // millisecond plus a positive remainder.
    const int subMillis = int(microsSinceEpoch - millis * 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, zone);
    QString out = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Sub-millisecond digits are appended zero-padded, so 7 becomes "007".
    if (subMillis != 0) out += QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
    return out;
}
