#pragma once
// The pages the settings pages open, one builder per target, so each target is connected in one place. Every builder
// returns a new page for Navigator::push; the caller hands it over at once.

#include <QString>
#include <QWidget>

#include <functional>

struct AppContext;

namespace settings_routes {

QWidget* profilePage(AppContext& context, const QString& userId);
QWidget* profileEditPage(AppContext& context);
QWidget* personalizationPage(AppContext& context);
QWidget* privacyPage(AppContext& context);
QWidget* voiceSettingsPage(AppContext& context);
// The PIN pad: verify mode, or set-up mode for a new PIN; `onDone` runs once the pad has done its job.
QWidget* lockPage(AppContext& context, bool setupMode, std::function<void()> onDone);

}  // namespace settings_routes
