#pragma once
// A session the tests set field by field; it counts the refreshes and records the foreground flag.

#include "root/shell_session.h"
#include "state/app_state.h"
#include "support/fake_clock.h"

#include <vector>

class FakeSession final : public ShellSession {
public:
    RouterInputs inputs;
    std::vector<bool> foregroundLog;
    int friendRefreshes = 0;
    int serverRefreshes = 0;

    FakeSession() = default;
    // A session whose state talks to the service at these addresses (a scripted one) rather than a closed port.
    FakeSession(const QString& restBase, const QString& gatewayUrl) : _state{restBase, gatewayUrl, _clock} {}

    ChangeNotifier& notifier() override { return _notifier; }
    RouterInputs routerInputs() const override { return inputs; }
    void setAppInForeground(bool foreground) override { foregroundLog.push_back(foreground); }
    void refreshFriends() override { ++friendRefreshes; }
    void refreshServers() override { ++serverRefreshes; }
    // Never started: it points at a closed port, so what a screen asks of it fails quietly.
    AppState& state() { return _state; }
    // This session as the window holds it.
    static OwnedSession owned(std::unique_ptr<FakeSession> session) {
        AppState* state = &session->state();
        return {std::move(session), state};
    }

    void set(RouterInputs next) {
        inputs = std::move(next);
        _notifier.notifyListeners();
    }
    void notify() { _notifier.notifyListeners(); }

private:
    ChangeNotifier _notifier;
    FakeClock _clock;
    AppState _state{QStringLiteral("http://127.0.0.1:9/api"), QStringLiteral("ws://127.0.0.1:9/gateway"), _clock};
};
