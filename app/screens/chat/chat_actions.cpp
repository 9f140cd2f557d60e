/*
 * Thin routes to other screens: building a voice panel for a channel, starting a profile pop-up
 * without waiting on it, and passing the emoji sheet's result straight back.
 */
#include "screens/chat/chat_actions.h"

#include "core/async.h"
#include "models/channel_model.h"
#include "screens/profile/profile_popup.h"
#include "screens/voice/voice_panel.h"
#include "widgets/emoji_sheet.h"

namespace chat_actions {

QWidget* voicePanel(AppContext& context, const ChannelModel& channel, std::function<void()> onBack, QWidget* parent) {
    auto* panel = new VoicePanel(context, channel, std::move(onBack), false, {}, parent);
    panel->setObjectName(QStringLiteral("chat_voice_panel"));
    return panel;
}

void showProfilePopup(QWidget* from, AppContext& context, const QString& userId) {
    // The leading `::` calls the global showProfilePopup; unqualified, it would call this function
    // again without end.
    detach(::showProfilePopup(from, context, userId));
}

QCoro::Task<std::optional<QString>> pickEmoji(QWidget* from) {
    return showEmojiPicker(from);
}

}  // namespace chat_actions
