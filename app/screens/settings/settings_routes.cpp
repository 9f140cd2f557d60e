/*
 * Builds each settings target as a new page widget, created without a parent argument, so the
 * caller that pushes it takes it over.
 */
#include "screens/settings/settings_routes.h"

#include "screens/lock/lock_screen.h"
#include "screens/profile/profile_edit_screen.h"
#include "screens/profile/profile_screen.h"
#include "screens/settings/personalization_screen.h"
#include "screens/settings/privacy_screen.h"
#include "screens/settings/voice_settings_screen.h"

namespace settings_routes {

QWidget* profilePage(AppContext& context, const QString& userId) {
    return new ProfileScreen(context, userId);
}

QWidget* profileEditPage(AppContext& context) {
    return new ProfileEditScreen(context);
}

QWidget* personalizationPage(AppContext& context) {
    return new PersonalizationScreen(context);
}

QWidget* privacyPage(AppContext& context) {
    return new PrivacyScreen(context);
}

QWidget* voiceSettingsPage(AppContext& context) {
    return new VoiceSettingsScreen(context);
}

// setupMode goes to LockScreen unchanged, and onDone is moved into it, so the callback passed in
// here is left empty.
QWidget* lockPage(AppContext& context, bool setupMode, std::function<void()> onDone) {
    return new LockScreen(context, setupMode, std::move(onDone));
}

}  // namespace settings_routes
