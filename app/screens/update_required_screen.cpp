#include "screens/update_required_screen.h"

#include "screens/placeholder_page.h"

UpdateRequiredScreen::UpdateRequiredScreen(VersionTooOldInfo info, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UpdateRequiredScreen"));
    detail_ = placeholder_page::build(this, QStringLiteral("UpdateRequiredScreen"));
    setInfo(std::move(info));
}

void UpdateRequiredScreen::setInfo(VersionTooOldInfo info) {
    info_ = std::move(info);
    detail_->setText(info_.latestVersion);
}
