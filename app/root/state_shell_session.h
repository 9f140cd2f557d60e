#pragma once
// The shell session over the application state: the application state as the root of the window sees it.
// Created at the router's first lookup, it starts the application state's start-up at once.

#include "root/shell_session.h"
#include "state/app_state.h"

#include <memory>

class AppStateSession final : public ShellSession {
public:
    AppStateSession();
    // The state of a service at other addresses than the build's (a test's own service).
    AppStateSession(const QString& restBaseUrl, const QString& gatewayUrl);
    ChangeNotifier& notifier() override { return *_state; }
    RouterInputs routerInputs() const override;
    void setAppInForeground(bool foreground) override { _state->appInForeground = foreground; }
    void refreshFriends() override;
    void refreshServers() override;
    AppState& state() { return *_state; }
    // A session as the window holds it, over the state of the build's service or of these addresses.
    static OwnedSession owned();
    static OwnedSession owned(const QString& restBaseUrl, const QString& gatewayUrl);

private:
    std::unique_ptr<AppState> _state;
};
