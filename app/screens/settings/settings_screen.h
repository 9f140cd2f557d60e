#pragma once
// The settings hub: the account header and the entries that lead to the account's pages, the language choice and
// signing out. Shows the signed-in user and the theme's accent and follows both.

#include "screens/settings/settings_page_frame.h"

#include <qcoro/qcorotask.h>

#include <functional>

class SettingsEntry;
struct AppContext;
struct Routes;

class SettingsScreen : public SettingsPageFrame {
    Q_OBJECT
public:
    explicit SettingsScreen(AppContext& context, QWidget* parent = nullptr);

    // Shows the language dialog and applies the choice; completes when the choice is stored (or nothing was chosen).
    QCoro::Task<> _pickLanguage();

    SettingsEntry* accountEntry() const { return account_; }
    SettingsEntry* editProfileEntry() const { return editProfile_; }
    SettingsEntry* personalizationEntry() const { return personalization_; }
    SettingsEntry* privacyEntry() const { return privacy_; }
    SettingsEntry* voiceEntry() const { return voice_; }
    SettingsEntry* languageEntry() const { return language_; }
    SettingsEntry* logOutEntry() const { return logOut_; }

protected:
    void retranslate(const L& l) override;

private:
    void showUser();
    // Pushes the page of that target of the routes.
    void open(std::function<void(QWidget*, AppContext&)> Routes::*page);
    void openProfile();
    QCoro::Task<> logOut();

    SettingsEntry* account_;
    SettingsEntry* editProfile_;
    SettingsEntry* personalization_;
    SettingsEntry* privacy_;
    SettingsEntry* voice_;
    SettingsEntry* language_;
    SettingsEntry* logOut_;
};
