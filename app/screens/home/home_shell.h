#pragma once
// The main window's content once a user is signed in.

#include <QWidget>

class HomeShell : public QWidget {
    Q_OBJECT
public:
    explicit HomeShell(QWidget* parent = nullptr);
};
