#include "screens/auth/auth_screen.h"

#include "screens/placeholder_page.h"

AuthScreen::AuthScreen(AppContext&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AuthScreen"));
    placeholder_page::build(this, QStringLiteral("AuthScreen"), QStringLiteral("Sign in"));
}
