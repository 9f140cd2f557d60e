#pragma once
// A session the tests set field by field; it counts the refreshes and records the foreground flag.

#include "root/shell_session.h"

#include <vector>

class FakeSession final : public ShellSession {
public:
    RouterInputs inputs;
    std::vector<bool> foregroundLog;
    int friendRefreshes = 0;
    int serverRefreshes = 0;

    ChangeNotifier& notifier() override { return notifier_; }
    RouterInputs routerInputs() const override { return inputs; }
    void setAppInForeground(bool foreground) override { foregroundLog.push_back(foreground); }
    void refreshFriends() override { ++friendRefreshes; }
    void refreshServers() override { ++serverRefreshes; }

    void set(RouterInputs next) {
        inputs = std::move(next);
        notifier_.notifyListeners();
    }
    void notify() { notifier_.notifyListeners(); }

private:
    ChangeNotifier notifier_;
};
