#pragma once
// A moment as the service writes it (ISO 8601 with up to microseconds), kept to the microsecond, and written in a
// time zone as "yyyy-MM-dd HH:mm:ss.zzz" with three more digits when the microseconds are not zero.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

struct ServiceTime {
    std::int64_t microsSinceEpoch = 0;

    // "2026-12-16T04:00:00.123456Z", "...+02:00", "...+0200"; seconds and fraction optional, a fraction longer than
    // six digits cut to six. Without an offset the text is a time in `zoneWithoutOffset`. None for anything else.
    static std::optional<ServiceTime> parse(const QString& text, const QTimeZone& zoneWithoutOffset);

    bool operator<(const ServiceTime& other) const { return microsSinceEpoch < other.microsSinceEpoch; }
    static ServiceTime fromDateTime(const QDateTime& at) { return {at.toMSecsSinceEpoch() * 1000}; }

    // The local form in `zone`: milliseconds always, microseconds only when they are not zero.
    QString format(const QTimeZone& zone) const;
};
