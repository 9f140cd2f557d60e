#pragma once
// The main window's content once a user is signed in.

#include <QWidget>

struct AppContext;

class HomeShell : public QWidget {
    Q_OBJECT
public:
    explicit HomeShell(AppContext& context, QWidget* parent = nullptr);
};
