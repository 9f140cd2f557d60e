/*
 * Adapts the application state to the router's session interface. Each constructor creates the
 * state and starts its bootstrap without waiting for it. routerInputs builds a fresh RouterInputs
 * from the state's fields on every call. The owned factories pair the session with a raw pointer
 * to the state that the session itself owns.
 */
#include "root/state_shell_session.h"

#include "core/async.h"
#include "core/clock.h"

AppStateSession::AppStateSession() : _state(std::make_unique<AppState>()) {
    detach(_state->bootstrap());
}

AppStateSession::AppStateSession(const QString& restBaseUrl, const QString& gatewayUrl)
    : _state(std::make_unique<AppState>(restBaseUrl, gatewayUrl, Clock::system())) {
    detach(_state->bootstrap());
}

RouterInputs AppStateSession::routerInputs() const {
    RouterInputs in;
    in.bootstrapping = _state->bootstrapping;
    in.signedIn = _state->currentUser.has_value();
    // A refusal counts only when it is a JSON object. A missing or non-string field leaves that
    // part of the info empty, so a body of {} still leads to the update-required screen, with a
    // blank version and link.
    if (_state->versionTooOld && _state->versionTooOld->is_object()) {
        const Json& data = *_state->versionTooOld;
        VersionTooOldInfo info;
        auto latest = data.find("latestVersion");
        if (latest != data.end() && latest->is_string())
            info.latestVersion = json::toQString(latest->get<std::string>());
        auto url = data.find("downloadUrl");
        if (url != data.end() && url->is_string()) info.downloadUrl = json::toQString(url->get<std::string>());
        in.versionTooOld = info;
    }
    // The channel handed to the router is the first element of ringingCalls. With no ringing call
    // the field stays unset, so decide falls through to the home screen.
    if (!_state->ringingCalls.empty()) in.firstRingingChannelId = *_state->ringingCalls.begin();
    return in;
}

void AppStateSession::refreshFriends() {
    detach(_state->refreshFriends());
}
void AppStateSession::refreshServers() {
    detach(_state->refreshServers());
}

namespace {
OwnedSession ownedSessionOf(std::unique_ptr<AppStateSession> session) {
    // The pointer is taken before the move, while session still holds the object. It stays valid
    // because the unique_ptr it moves into keeps that same object alive.
    AppState* state = &session->state();
    return {std::move(session), state};
}
}  // namespace

OwnedSession AppStateSession::owned() {
    return ownedSessionOf(std::make_unique<AppStateSession>());
}

OwnedSession AppStateSession::owned(const QString& restBaseUrl, const QString& gatewayUrl) {
    return ownedSessionOf(std::make_unique<AppStateSession>(restBaseUrl, gatewayUrl));
}
