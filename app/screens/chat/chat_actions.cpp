#include "screens/chat/chat_actions.h"

#include "core/async.h"
#include "models/channel_model.h"
#include "screens/placeholder_page.h"
#include "screens/profile/profile_popup.h"
#include "widgets/emoji_sheet.h"
#include "widgets/material_icon.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace chat_actions {

QWidget* voicePanel(AppContext&, const ChannelModel& channel, std::function<void()> onBack, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("chat_voice_panel"));
    auto* back = new QToolButton(page);
    back->setObjectName(QStringLiteral("chat_voice_back"));
    back->setIcon(MaterialIcon::icon(icons::arrowBack, page->palette().color(QPalette::WindowText)));
    back->setAutoRaise(true);
    QObject::connect(back, &QToolButton::clicked, page, [onBack = std::move(onBack)] { onBack(); });
    placeholder_page::build(page, QStringLiteral("VoicePanel"), channel.name);
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(0, back, 0, Qt::AlignLeft);
    return page;
}

void showProfilePopup(QWidget* from, AppContext& context, const QString& userId) {
    detach(::showProfilePopup(from, context, userId));
}

QCoro::Task<std::optional<QString>> pickEmoji(QWidget* from) { return showEmojiPicker(from); }

}  // namespace chat_actions
