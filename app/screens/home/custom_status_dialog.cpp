#include "screens/home/custom_status_dialog.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/home/dialogs/dialog_parts.h"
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

QCoro::Task<> CustomStatusDialog::open(AppContext& context, QWidget* from) {
    auto* dialog = new CustomStatusDialog(context);
    OverlayHost* host = OverlayHost::of(from);
    auto shown = host->showDialog(dialog);
    co_await shown;
}

CustomStatusDialog::CustomStatusDialog(AppContext& context, QWidget* parent)
    : QWidget(parent),
      _context(context),
      _title(new QLabel(this)),
      _emoji(new QPushButton(this)),
      _input(new QLineEdit(this)),
      _clear(new QPushButton(this)),
      _save(new QPushButton(this)) {
    setObjectName(QStringLiteral("customStatusDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    dialog_parts::styleTitle(_title);
    column->addWidget(_title);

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
    column->addLayout(row);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    _clear->setProperty("flat", true);
    actions->addWidget(_clear);
    actions->addWidget(_save);
    column->addLayout(actions);

    if (context.state.currentUser) {
        _input->setText(context.state.currentUser->customStatus.value_or(QString()));
        _chosenEmoji = context.state.currentUser->statusEmoji;
    }
    setChosenEmoji(_chosenEmoji);
    connect(_clear, &QPushButton::clicked, this, &CustomStatusDialog::_onClear);
    connect(_save, &QPushButton::clicked, this, &CustomStatusDialog::_onSave);
    connect(_emoji, &QPushButton::clicked, this, &CustomStatusDialog::_onEmoji);
}

void CustomStatusDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) QTimer::singleShot(0, this, [this] { _retranslate(); });
}

void CustomStatusDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _retranslate();
    QTimer::singleShot(0, _input, [input = _input] { input->setFocus(); });
}

void CustomStatusDialog::_retranslate() {
    // The texts come from the window the overlay put the dialog in.
    const L* texts = L::of(this);
    if (!texts) return;
    _title->setTextFormat(Qt::PlainText);
    _title->setText(texts->statusCustomTitle());
    _input->setPlaceholderText(texts->statusHint());
    _clear->setText(texts->statusClear());
    _save->setText(texts->statusSave());
}

void CustomStatusDialog::setChosenEmoji(std::optional<QString> emoji) {
    _chosenEmoji = std::move(emoji);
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
        body["customStatus"] = text.isEmpty() ? Json(nullptr) : json::str(text);
        body["statusEmoji"] = _chosenEmoji ? json::str(*_chosenEmoji) : Json(nullptr);
    }
    AppState& state = _context.state;
    try {
        auto update = state.api.updateMe(std::move(body));
        co_await update;
        auto reload = state.refreshMe();
        co_await reload;
    } catch (const std::exception&) {
        // The dialog stays open as it was; the user may try again or close it.
        co_return;
    }
    if (self) OverlayHost::close(self);
}
