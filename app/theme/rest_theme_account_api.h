#pragma once
// The theme provider's account requests over a REST client of its own; it shares the stored tokens with the
// application state's client and refreshes them by itself.

#include "core/api_client.h"
#include "theme/theme_account_api.h"

#include <memory>

class RestThemeAccountApi final : public ThemeAccountApi {
public:
    RestThemeAccountApi() : _client(std::make_unique<ApiClient>()) {}
    explicit RestThemeAccountApi(std::unique_ptr<ApiClient> client) : _client(std::move(client)) {}

    QCoro::Task<ApiResponse> myActiveTheme() override { return _client->myActiveTheme(); }
    QCoro::Task<ApiResponse> saveActiveTheme(Json tokens) override {
        return _client->saveActiveTheme(std::move(tokens));
    }

private:
    std::unique_ptr<ApiClient> _client;
};
