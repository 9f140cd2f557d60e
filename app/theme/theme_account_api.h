#pragma once
// The two account requests the theme provider makes. The provider owns one of these; in the application it is a REST
// client of its own (sharing the stored tokens with the application state's client), in tests a recorder.

#include "core/api_types.h"
#include "core/json.h"

#include <qcoro/qcorotask.h>

class ThemeAccountApi {
public:
    virtual ~ThemeAccountApi() = default;
    // The account's active theme; the body may carry "tokens".
    virtual QCoro::Task<ApiResponse> myActiveTheme() = 0;
    virtual QCoro::Task<ApiResponse> saveActiveTheme(Json tokens) = 0;
};
