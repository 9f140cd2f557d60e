#pragma once
// The sign-in and registration screen.

#include <QWidget>

struct AppContext;

class AuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthScreen(AppContext& context, QWidget* parent = nullptr);
};
