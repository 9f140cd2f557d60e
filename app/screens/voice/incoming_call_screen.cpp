#include "screens/voice/incoming_call_screen.h"

#include "screens/placeholder_page.h"

IncomingCallScreen::IncomingCallScreen(AppContext&, QString channelId, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("IncomingCallScreen"));
    detail_ = placeholder_page::build(this, QStringLiteral("IncomingCallScreen"));
    setChannelId(std::move(channelId));
}

void IncomingCallScreen::setChannelId(QString channelId) {
    channelId_ = std::move(channelId);
    detail_->setText(channelId_);
}
