#include "screens/settings/settings_routes.h"

#include "screens/placeholder_page.h"
#include "screens/settings/personalization_screen.h"
#include "screens/settings/privacy_screen.h"
#include "screens/settings/settings_page_frame.h"
#include "screens/settings/voice_settings_screen.h"

#include <QVBoxLayout>

namespace {

// Stands in for a page that is not part of the application yet: its name under a top bar with the back control.
class PendingPage : public SettingsPageFrame {
public:
    PendingPage(AppContext& context, const QString& name, const QString& detail = {}) : SettingsPageFrame(context) {
        setObjectName(name);
        auto* inner = new QWidget(this);
        placeholder_page::build(inner, name, detail);
        body()->addWidget(inner, 1);
        setTitle(name);
        retranslateNow();
    }

protected:
    void retranslate(const L&) override {}
};

}  // namespace

namespace settings_routes {

QWidget* profilePage(AppContext& context, const QString& userId) {
    return new PendingPage(context, QStringLiteral("ProfileScreen"), userId);
}

QWidget* profileEditPage(AppContext& context) {
    return new PendingPage(context, QStringLiteral("ProfileEditScreen"));
}

QWidget* personalizationPage(AppContext& context) {
    return new PersonalizationScreen(context);
}

QWidget* privacyPage(AppContext& context) {
    return new PrivacyScreen(context);
}

QWidget* voiceSettingsPage(AppContext& context) { return new VoiceSettingsScreen(context); }

QWidget* lockPage(AppContext& context, bool setupMode, std::function<void()> onDone) {
    // Until the PIN pad is part of the application the flow ends here: the page is left by its back control.
    (void)onDone;
    return new PendingPage(context, QStringLiteral("LockScreen"),
                           setupMode ? QStringLiteral("setupMode") : QStringLiteral("verify"));
}

}  // namespace settings_routes
