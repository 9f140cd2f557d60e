#include "screens/home/custom_status_dialog.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/home/dialogs/dialog_parts.h"
#include "state/app_state.h"
#include "widgets/emoji_sheet.h"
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
      context_(context),
      title_(new QLabel(this)),
      emoji_(new QPushButton(this)),
      input_(new QLineEdit(this)),
      clear_(new QPushButton(this)),
      save_(new QPushButton(this)) {
    setObjectName(QStringLiteral("customStatusDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    dialog_parts::styleTitle(title_);
    column->addWidget(title_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    emoji_->setProperty("flat", true);
    emoji_->setFixedSize(44, 40);
    emoji_->setCursor(Qt::PointingHandCursor);
    row->addWidget(emoji_);
    TypedLimit::apply(input_, kMaxLength);
    row->addWidget(input_, 1);
    column->addLayout(row);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    clear_->setProperty("flat", true);
    actions->addWidget(clear_);
    actions->addWidget(save_);
    column->addLayout(actions);

    if (context.state.currentUser) {
        input_->setText(context.state.currentUser->customStatus.value_or(QString()));
        chosenEmoji_ = context.state.currentUser->statusEmoji;
    }
    setChosenEmoji(chosenEmoji_);
    connect(clear_, &QPushButton::clicked, this, &CustomStatusDialog::onClear);
    connect(save_, &QPushButton::clicked, this, &CustomStatusDialog::onSave);
    connect(emoji_, &QPushButton::clicked, this, &CustomStatusDialog::onEmoji);
}

void CustomStatusDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) QTimer::singleShot(0, this, [this] { retranslate(); });
}

void CustomStatusDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    retranslate();
    QTimer::singleShot(0, input_, [input = input_] { input->setFocus(); });
}

void CustomStatusDialog::retranslate() {
    // The texts come from the window the overlay put the dialog in.
    const L* texts = L::of(this);
    if (!texts) return;
    title_->setTextFormat(Qt::PlainText);
    title_->setText(texts->statusCustomTitle());
    input_->setPlaceholderText(texts->statusHint());
    clear_->setText(texts->statusClear());
    save_->setText(texts->statusSave());
}

void CustomStatusDialog::setChosenEmoji(std::optional<QString> emoji) {
    chosenEmoji_ = std::move(emoji);
    const QString shown = chosenEmoji_.value_or(kEmojiPlaceholder);
    QFont f = emoji_text::fontFor(shown, font());
    f.setPixelSize(18);
    emoji_->setFont(f);
    emoji_->setText(shown);
}

void CustomStatusDialog::onClear() {
    detach(_send(true));
}

void CustomStatusDialog::onSave() {
    detach(_send(false));
}

void CustomStatusDialog::onEmoji() {
    detach(_pickEmoji());
}

QCoro::Task<> CustomStatusDialog::_pickEmoji() {
    QPointer self(this);
    auto sheet = showEmojiPicker(this);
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
        const QString text = input_->text().trimmed();
        body["customStatus"] = text.isEmpty() ? Json(nullptr) : json::str(text);
        body["statusEmoji"] = chosenEmoji_ ? json::str(*chosenEmoji_) : Json(nullptr);
    }
    AppState& state = context_.state;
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
