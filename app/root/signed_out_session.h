#pragma once
// The session the window runs on while no application state is attached: started, nobody signed in. It keeps the
// router and the lifecycle handling working on their own (the launcher shows the sign-in screen).

#include "root/shell_session.h"

class SignedOutSession final : public ShellSession {
public:
    ChangeNotifier& notifier() override { return notifier_; }
    RouterInputs routerInputs() const override { return {}; }
    void setAppInForeground(bool foreground) override { foreground_ = foreground; }
    void refreshFriends() override {}
    void refreshServers() override {}
    bool appInForeground() const { return foreground_; }

private:
    ChangeNotifier notifier_;
    bool foreground_ = true;
};
