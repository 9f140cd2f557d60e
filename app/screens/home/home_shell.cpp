#include "screens/home/home_shell.h"

#include "screens/placeholder_page.h"

HomeShell::HomeShell(AppContext&, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomeShell"));
    placeholder_page::build(this, QStringLiteral("HomeShell"), QStringLiteral("Home"));
}
