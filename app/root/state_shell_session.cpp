#include "root/state_shell_session.h"

#include "core/async.h"
#include "core/clock.h"

AppStateSession::AppStateSession() : state_(std::make_unique<AppState>()) {
    detach(state_->bootstrap());
}

AppStateSession::AppStateSession(const QString& restBaseUrl, const QString& gatewayUrl)
    : state_(std::make_unique<AppState>(restBaseUrl, gatewayUrl, Clock::system())) {
    detach(state_->bootstrap());
}

RouterInputs AppStateSession::routerInputs() const {
    RouterInputs in;
    in.bootstrapping = state_->bootstrapping;
    in.signedIn = state_->currentUser.has_value();
    if (state_->versionTooOld && state_->versionTooOld->is_object()) {
        const Json& data = *state_->versionTooOld;
        VersionTooOldInfo info;
        auto latest = data.find("latestVersion");
        if (latest != data.end() && latest->is_string())
            info.latestVersion = json::toQString(latest->get<std::string>());
        auto url = data.find("downloadUrl");
        if (url != data.end() && url->is_string()) info.downloadUrl = json::toQString(url->get<std::string>());
        in.versionTooOld = info;
    }
    if (!state_->ringingCalls.empty()) in.firstRingingChannelId = *state_->ringingCalls.begin();
    return in;
}

void AppStateSession::refreshFriends() {
    detach(state_->refreshFriends());
}
void AppStateSession::refreshServers() {
    detach(state_->refreshServers());
}
