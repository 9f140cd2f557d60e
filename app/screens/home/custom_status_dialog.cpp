/*
 * Builds the custom-status form: an emoji button and a length-limited text field in one row, with
 * Clear and Save actions below. The fields start from the signed-in user's saved status. Save and
 * Clear both go through _send: Save sends the trimmed text and the chosen emoji, Clear sends null
 * for both. The emoji button runs the picker route and shows what comes back.
 */
#include "screens/home/custom_status_dialog.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "state/app_state.h"
#include "widgets/emoji_text.h"
#include "widgets/overlay_host.h"
#include "widgets/typed_limit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The dialog is made without a parent and handed to the overlay host of `from`'s window; the task
// finishes when the host's shown task does.
QCoro::Task<> CustomStatusDialog::open(AppContext& context, QWidget* from) {
    auto* dialog = new CustomStatusDialog(context);
    OverlayHost* host = OverlayHost::of(from);
    auto shown = host->showDialog(dialog);
    co_await shown;
}

CustomStatusDialog::CustomStatusDialog(AppContext& context, QWidget* parent)
    : FormDialog(context.locale, 16, parent),
      _context(context),
      _emoji(new QPushButton(this)),
      _input(new QLineEdit(this)),
      _clear(addAction({}, false)),
      _save(addAction()) {
    setObjectName(QStringLiteral("customStatusDialog"));

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    _emoji->setObjectName(QStringLiteral("statusEmojiButton"));
    _emoji->setProperty("flat", true);
    _emoji->setFixedSize(44, 40);
    // The window's buttons pad their text 18 pixels at each side; this one is only as wide as its emoji.
    _emoji->setStyleSheet(QStringLiteral("QPushButton#statusEmojiButton { padding: 0px; }"));
    _emoji->setCursor(Qt::PointingHandCursor);
    row->addWidget(_emoji);
    TypedLimit::apply(_input, kMaxLength);
    row->addWidget(_input, 1);
    addRow(row);

    // With no signed-in user the text stays empty and no emoji is chosen, so the button shows the
    // placeholder.
    if (context.state.currentUser) {
        _input->setText(context.state.currentUser->customStatus.value_or(QString()));
        _chosenEmoji = context.state.currentUser->statusEmoji;
    }
    // Called even when nothing is chosen, so the button always gets its emoji font and a visible
    // glyph.
    setChosenEmoji(_chosenEmoji);
    connect(_clear, &QPushButton::clicked, this, &CustomStatusDialog::_onClear);
    connect(_save, &QPushButton::clicked, this, &CustomStatusDialog::_onSave);
    connect(_emoji, &QPushButton::clicked, this, &CustomStatusDialog::_onEmoji);
    retranslateNow();
}

void CustomStatusDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is set on the next event-loop turn, once showing has finished; with the input as
    // context the call is dropped if the input is gone.
    QTimer::singleShot(0, _input, [input = _input] { input->setFocus(); });
}

void CustomStatusDialog::retranslate(const L& l) {
    title()->setText(l.statusCustomTitle());
    _input->setPlaceholderText(l.statusHint());
    _clear->setText(l.statusClear());
    _save->setText(l.statusSave());
}

void CustomStatusDialog::setChosenEmoji(std::optional<QString> emoji) {
    _chosenEmoji = std::move(emoji);
    // An unset choice only shows kEmojiPlaceholder; _chosenEmoji stays empty, so Save sends null
    // rather than the placeholder.
    const QString shown = _chosenEmoji.value_or(kEmojiPlaceholder);
    QFont f = emoji_text::fontFor(shown, font());
    f.setPixelSize(18);
    _emoji->setFont(f);
    _emoji->setText(shown);
}

void CustomStatusDialog::_onClear() {
    detach(_send(true));
}

void CustomStatusDialog::_onSave() {
    detach(_send(false));
}

void CustomStatusDialog::_onEmoji() {
    detach(_pickEmoji());
}

QCoro::Task<> CustomStatusDialog::_pickEmoji() {
    // The picker may outlive the dialog; its pick is applied only if the dialog still exists and
    // something was picked, so a dismissed picker keeps the old choice.
    QPointer self(this);
    auto sheet = callIfSet(_context.routes.pickEmoji, this);
    std::optional<QString> picked = co_await sheet;
    if (self && picked) self->setChosenEmoji(std::move(picked));
}

QCoro::Task<> CustomStatusDialog::_send(bool clear) {
    QPointer self(this);
    Json body = Json::object();
    if (clear) {
        body["customStatus"] = nullptr;
        body["statusEmoji"] = nullptr;
    } else {
        const QString text = _input->text().trimmed();
        // Whitespace-only text counts as none: "   " clears the saved text while the emoji can
        // stay.
        body["customStatus"] = text.isEmpty() ? Json(nullptr) : json::str(text);
        body["statusEmoji"] = _chosenEmoji ? json::str(*_chosenEmoji) : Json(nullptr);
    }
    // Taken before the awaits, so the second request does not go through the dialog's members.
    AppState& state = _context.state;
    try {
        auto update = state.api.updateMe(std::move(body));
        co_await update;
        // The own user is reloaded only after the update succeeded; a throw from either request
        // skips the close below.
        auto reload = state.refreshMe();
        co_await reload;
    } catch (const std::exception&) {
        // The dialog stays open as it was; the user may try again or close it.
        co_return;
    }
    // The dialog may have been closed while the requests ran; it is closed here only if it still
    // exists.
    if (self) OverlayHost::close(self);
}
