#pragma once
// The sign-in and registration screen.

#include <QWidget>

class AuthScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuthScreen(QWidget* parent = nullptr);
};
