#pragma once
// Records the theme provider's account requests and answers them from a script. A reply may be held back until the
// test releases it, to place other events while a request is in flight.

#include "core/async.h"
#include "theme/theme_account_api.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

struct ThemeApiLog {
    int loads = 0;
    std::vector<Json> saves;
};

class RecordingThemeApi final : public ThemeAccountApi {
public:
    explicit RecordingThemeApi(std::shared_ptr<ThemeApiLog> log = std::make_shared<ThemeApiLog>()) : _log(log) {}

    // What myActiveTheme answers: a response or a failure to throw.
    std::function<ApiResponse()> loadReply = [] { return ApiResponse{200, Json::object()}; };
    std::function<void()> saveFailure;  // throws when set
    // When set, myActiveTheme waits for it before answering.
    std::shared_ptr<Completer<>> holdLoad;

    ~RecordingThemeApi() override { *_alive = false; }

    QCoro::Task<ApiResponse> myActiveTheme() override {
        ++_log->loads;
        if (holdLoad) {
            // Like the REST client, a reply that comes after the recorder is gone touches nothing of it.
            const std::shared_ptr<bool> alive = _alive;
            const std::shared_ptr<Completer<>> hold = holdLoad;
            co_await hold->future();
            if (!*alive) throw NetworkError("client gone");
        }
        co_return loadReply();
    }
    QCoro::Task<ApiResponse> saveActiveTheme(Json tokens) override {
        _log->saves.push_back(tokens);
        if (saveFailure) saveFailure();
        co_return ApiResponse{200, Json::object()};
    }

    std::shared_ptr<ThemeApiLog> log() const { return _log; }

private:
    std::shared_ptr<ThemeApiLog> _log;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
