#pragma once
// What the root of the window needs from the application state: the few fields the router decides on, the
// foreground flag and the two refreshes on resume. The application state is adapted to it; tests drive it directly.
// The root never reaches the state itself: the window's owner hands it to the screens (`OwnedSession`).

#include "core/change_notifier.h"
#include "screens/update_required_screen.h"

#include <QString>

#include <memory>
#include <optional>

class AppState;

struct RouterInputs {
    bool bootstrapping = false;
    bool signedIn = false;
    std::optional<VersionTooOldInfo> versionTooOld;
    // The channel of the call that started ringing first, when any rings.
    std::optional<QString> firstRingingChannelId;
};

class ShellSession {
public:
    virtual ~ShellSession() = default;
    // Notifies after every change the router may need to see.
    virtual ChangeNotifier& notifier() = 0;
    virtual RouterInputs routerInputs() const = 0;
    virtual void setAppInForeground(bool foreground) = 0;
    // Both start without waiting; their failures reach nobody.
    virtual void refreshFriends() = 0;
    virtual void refreshServers() = 0;
};

// A session as the window holds it: what the root sees of it, and the state it adapts, which the screens work on
// (owned by `shell`, alive as long as it).
struct OwnedSession {
    std::unique_ptr<ShellSession> shell;
    AppState* state = nullptr;
};
