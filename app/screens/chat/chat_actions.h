#pragma once
// Where the chat view reaches other screens: the voice panel of a direct call, the author's profile pop-up and the
// emoji sheet. Each is one function, so the view does not depend on how those screens are built.

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct AppContext;
struct ChannelModel;

namespace chat_actions {

// The voice panel of `channel`, shown in place of the chat without joining; `onBack` returns to the chat.
QWidget* voicePanel(AppContext& context, const ChannelModel& channel, std::function<void()> onBack, QWidget* parent);
// Opens the profile pop-up of `userId` over `from`'s window; not awaited.
void showProfilePopup(QWidget* from, AppContext& context, const QString& userId);
// The emoji sheet: the chosen emoji, or none when it was dismissed.
QCoro::Task<std::optional<QString>> pickEmoji(QWidget* from);

}  // namespace chat_actions
