#pragma once
// Base of the shared, observable objects (application state, theme, locale, voice client). A notification may say
// what changed (a set of kinds, some of them for particular channels or servers); changed() fires at once either
// way. updated() carries the news: what a notification says comes merged, once per turn of the event loop for all
// such notifications of that turn, so a burst of events costs a listener one update and a listener skips what does
// not concern it; a notification that says nothing (a sign-in, a sign-out, a reload of everything) is told at once
// as a change of everything.

#include <QFlags>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

enum class Change : quint32 {
    Session = 1u << 0,  // signed in or out, start-up, the update notice, the forced sign-out reason
    CurrentUser = 1u << 1,
    Servers = 1u << 2,  // the servers and their channels
    Friends = 1u << 3,
    DmChannels = 1u << 4,
    Messages = 1u << 5,  // of a channel
    Typing = 1u << 6,    // in a channel
    Presence = 1u << 7,
    Members = 1u << 8,       // of a server
    Roles = 1u << 9,         // of a server
    VoiceStates = 1u << 10,  // of a channel
    Unread = 1u << 11,       // read marks and unread counts, of a channel
    Ringing = 1u << 12,
    Other = 1u << 31,  // whatever a notifier without kinds reports
};
using ChangeFlags = QFlags<Change>;
Q_DECLARE_OPERATORS_FOR_FLAGS(ChangeFlags)

class ChangeSet {
public:
    // Everything, for every channel and server.
    static ChangeSet everything() { return ChangeSet(ChangeFlags::fromInt(~0u)); }
    ChangeSet() = default;
    // These kinds, for every channel and server.
    ChangeSet(ChangeFlags kinds) : kinds_(kinds), whole_(kinds) {}
    ChangeSet(Change kind) : ChangeSet(ChangeFlags(kind)) {}
    // One kind for one channel or server.
    ChangeSet(Change kind, const QString& scope) : kinds_(kind) { scopes_[quint32(kind)].insert(scope); }

    bool isEmpty() const { return !kinds_; }
    // Any of `kinds` changed, wherever.
    bool any(ChangeFlags kinds) const { return bool(kinds_ & kinds); }
    // `kind` changed for `scope` (a channel or server id), or for all of them.
    bool touches(Change kind, const QString& scope) const {
        if (!(kinds_ & kind)) return false;
        if (whole_ & kind) return true;
        const auto it = scopes_.constFind(quint32(kind));
        return it != scopes_.cend() && it->contains(scope);
    }
    void merge(const ChangeSet& other) {
        kinds_ |= other.kinds_;
        whole_ |= other.whole_;
        for (auto it = other.scopes_.cbegin(); it != other.scopes_.cend(); ++it) {
            if (!(whole_ & ChangeFlags::fromInt(it.key()))) scopes_[it.key()].unite(it.value());
        }
    }

private:
    ChangeFlags kinds_;
    ChangeFlags whole_;  // kinds that changed for every scope
    QHash<quint32, QSet<QString>> scopes_;
};

class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Something changed, without saying what: everything is told at once, with what was waiting.
    void notifyListeners() {
        pending_.merge(ChangeSet::everything());
        posted_ = true;
        Q_EMIT changed();
        deliver();
    }
    // `what` changed: told at the next turn of the loop, merged with the rest of this turn's news.
    void notifyListeners(const ChangeSet& what) {
        pending_.merge(what);
        if (!posted_) {
            posted_ = true;
            QMetaObject::invokeMethod(this, &ChangeNotifier::deliver, Qt::QueuedConnection);
        }
        Q_EMIT changed();
    }
    // Hands what is waiting to updated() now instead of at the next turn (for code that must see the screens
    // follow before it goes on).
    void deliver() {
        if (!posted_) return;
        posted_ = false;
        ChangeSet what = std::move(pending_);
        pending_ = {};
        Q_EMIT updated(what);
    }

Q_SIGNALS:
    void changed();
    void updated(const ChangeSet& what);

private:
    ChangeSet pending_;
    bool posted_ = false;
};
