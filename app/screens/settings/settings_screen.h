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

    SettingsEntry* accountEntry() const { return _account; }
    SettingsEntry* editProfileEntry() const { return _editProfile; }
    SettingsEntry* personalizationEntry() const { return _personalization; }
    SettingsEntry* privacyEntry() const { return _privacy; }
    SettingsEntry* voiceEntry() const { return _voice; }
    SettingsEntry* languageEntry() const { return _language; }
    SettingsEntry* logOutEntry() const { return _logOutEntry; }

protected:
    void retranslate(const L& l) override;

private:
    void _showUser();
    // Pushes the page of that target of the routes.
    void _open(std::function<void(QWidget*, AppContext&)> Routes::*page);
    void _openProfile();
    QCoro::Task<> _logOut();

    SettingsEntry* _account;
    SettingsEntry* _editProfile;
    SettingsEntry* _personalization;
    SettingsEntry* _privacy;
    SettingsEntry* _voice;
    SettingsEntry* _language;
    SettingsEntry* _logOutEntry;
};
