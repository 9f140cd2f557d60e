/*
 * Turns a failure into the words after an error line's prefix. An API error gives its reason, else
 * its code, else a trimmed string body, else its HTTP status. An AppError gives its message, and
 * anything else gives what().
 */
#include "widgets/failure_text.h"

#include "core/api_types.h"

QString failureText(const std::exception& failure) {
    if (const auto* api = dynamic_cast<const ApiError*>(&failure)) {
        if (const QString reason = api->reason(); !reason.isEmpty()) return reason;
        if (const QString code = api->code(); !code.isEmpty()) return code;
        if (api->body.is_string()) {
            const QString text = json::toQString(api->body.get<std::string>()).trimmed();
            if (!text.isEmpty()) return text;
        }
        return QStringLiteral("HTTP %1").arg(api->status);
    }
    if (const auto* app = dynamic_cast<const AppError*>(&failure)) return app->message();
    return QString::fromUtf8(failure.what());
}
