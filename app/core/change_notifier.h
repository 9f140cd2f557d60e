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
    Connection = 1u << 13,  // the gateway connected or lost
    Other = 1u << 31,       // whatever a notifier without kinds reports
};
using ChangeFlags = QFlags<Change>;
Q_DECLARE_OPERATORS_FOR_FLAGS(ChangeFlags)

class ChangeSet {
public:
    // Everything, for every channel and server.
    static ChangeSet everything() { return ChangeSet(ChangeFlags::fromInt(~0u)); }
    ChangeSet() = default;
    // These kinds, for every channel and server.
    ChangeSet(ChangeFlags kinds) : _kinds(kinds), _whole(kinds) {}
    ChangeSet(Change kind) : ChangeSet(ChangeFlags(kind)) {}
    // One kind for one channel or server.
    ChangeSet(Change kind, const QString& scope) : _kinds(kind) { _scopes[quint32(kind)].insert(scope); }

    bool isEmpty() const { return !_kinds; }
    // Any of `kinds` changed, wherever.
    bool any(ChangeFlags kinds) const { return bool(_kinds & kinds); }
    // `kind` changed for `scope` (a channel or server id), or for all of them.
    bool touches(Change kind, const QString& scope) const {
        if (!(_kinds & kind)) return false;
        if (_whole & kind) return true;
        const auto it = _scopes.constFind(quint32(kind));
        return it != _scopes.cend() && it->contains(scope);
    }
    void merge(const ChangeSet& other) {
        _kinds |= other._kinds;
        _whole |= other._whole;
        for (auto it = other._scopes.cbegin(); it != other._scopes.cend(); ++it) {
            if (!(_whole & ChangeFlags::fromInt(it.key()))) _scopes[it.key()].unite(it.value());
        }
    }

private:
    ChangeFlags _kinds;
    ChangeFlags _whole;  // kinds that changed for every scope
    QHash<quint32, QSet<QString>> _scopes;
};

class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Something changed, without saying what: everything is told at once, with what was waiting.
    void notifyListeners() {
        _pending.merge(ChangeSet::everything());
        _posted = true;
        Q_EMIT changed();
        deliver();
    }
    // `what` changed: told at the next turn of the loop, merged with the rest of this turn's news.
    void notifyListeners(const ChangeSet& what) {
        _pending.merge(what);
        if (!_posted) {
            _posted = true;
            QMetaObject::invokeMethod(this, &ChangeNotifier::deliver, Qt::QueuedConnection);
        }
        Q_EMIT changed();
    }
    // Hands what is waiting to updated() now instead of at the next turn (for code that must see the screens
    // follow before it goes on).
    void deliver() {
        if (!_posted) return;
        _posted = false;
        ChangeSet what = std::move(_pending);
        _pending = {};
        Q_EMIT updated(what);
    }

Q_SIGNALS:
    void changed();
    void updated(const ChangeSet& what);

private:
    ChangeSet _pending;
    bool _posted = false;
};
