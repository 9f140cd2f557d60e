#include "screens/home/dialogs/create_channel_dialog.h"

#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/home/dialogs/dialog_parts.h"
#include "theme/theme_provider.h"
#include "widgets/field_caption.h"
#include "widgets/material_icon.h"
#include "widgets/overlay_host.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kText = QStringLiteral("TEXT");
const QString kVoice = QStringLiteral("VOICE");
const QString kCategory = QStringLiteral("CATEGORY");
}  // namespace

QCoro::Task<std::optional<NewChannelRequest>> CreateChannelDialog::open(AppContext& context, QWidget* from,
                                                                        std::vector<ChannelModel> categories,
                                                                        std::optional<QString> initialParentId) {
    auto* dialog = new CreateChannelDialog(context, std::move(categories), std::move(initialParentId));
    OverlayHost* host = OverlayHost::of(from);
    auto shown = host->showDialog(dialog);
    const QVariant result = co_await shown;
    if (!result.canConvert<NewChannelRequest>()) co_return std::nullopt;
    co_return result.value<NewChannelRequest>();
}

CreateChannelDialog::CreateChannelDialog(AppContext& context, std::vector<ChannelModel> categories,
                                         std::optional<QString> initialParentId, QWidget* parent)
    : QWidget(parent),
      categories_(std::move(categories)),
      parentId_(std::move(initialParentId)),
      title_(new QLabel(this)),
      name_(new QLineEdit(this)),
      text_(new QPushButton(this)),
      voice_(new QPushButton(this)),
      category_(new QPushButton(this)),
      parentLabel_(new QLabel(this)),
      parent_(new QComboBox(this)),
      cancel_(new QPushButton(this)),
      create_(new QPushButton(this)) {
    setObjectName(QStringLiteral("createChannelDialog"));
    const ThemeTokens& tokens = context.theme.tokens();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    dialog_parts::styleTitle(title_);
    column->addWidget(title_);
    name_->setObjectName(QStringLiteral("channelName"));
    nameCaption_ = field_caption::make(name_, this);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(nameCaption_);
    nameBlock->addWidget(name_);
    column->addLayout(nameBlock);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const QColor fg = QColor::fromRgba(tokens.textPrimary);
    const QString segmentStyle = dialog_parts::segmentStyle(tokens);
    const struct {
        QPushButton* button;
        char32_t icon;
        QString type;
    } choices[] = {
        {text_, icons::tag, kText}, {voice_, icons::volumeUp, kVoice}, {category_, icons::folder, kCategory}};
    for (const auto& c : choices) {
        c.button->setCheckable(true);
        c.button->setStyleSheet(segmentStyle);
        c.button->setIcon(MaterialIcon::icon(c.icon, fg, 18));
        c.button->setProperty("channelType", c.type);
        c.button->setCursor(Qt::PointingHandCursor);
        group->addButton(c.button);
        segments->addWidget(c.button, 1);
        const QString type = c.type;
        connect(c.button, &QPushButton::clicked, this, [this, type] { setType(type); });
    }
    column->addLayout(segments);

    parentLabel_->setTextFormat(Qt::PlainText);
    parentLabel_->setProperty("muted", true);
    column->addWidget(parentLabel_);
    column->addWidget(parent_);
    parent_->addItem(QString(), QVariant());
    for (const ChannelModel& c : categories_) parent_->addItem(c.name, c.id);
    connect(parent_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = parent_->itemData(index);
        parentId_ = id.isNull() ? std::nullopt : std::optional<QString>(id.toString());
    });

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    cancel_->setProperty("flat", true);
    actions->addWidget(cancel_);
    actions->addWidget(create_);
    column->addLayout(actions);

    connect(cancel_, &QPushButton::clicked, this, [this] { OverlayHost::close(this); });
    connect(create_, &QPushButton::clicked, this, [this] { OverlayHost::close(this, QVariant::fromValue(result())); });
    text_->setChecked(true);
    syncParentChoice();
}

QPushButton* CreateChannelDialog::typeButton(const QString& type) const {
    if (type == kVoice) return voice_;
    if (type == kCategory) return category_;
    return text_;
}

void CreateChannelDialog::setType(const QString& type) {
    type_ = type;
    typeButton(type)->setChecked(true);
    if (type == kCategory) parentId_.reset();
    syncParentChoice();
}

NewChannelRequest CreateChannelDialog::result() const {
    return {name_->text().trimmed(), type_, type_ == kCategory ? std::nullopt : parentId_};
}

void CreateChannelDialog::syncParentChoice() {
    const bool shown = type_ != kCategory && !categories_.empty();
    parentLabel_->setVisible(shown);
    parent_->setVisible(shown);
    int index = 0;
    if (parentId_ && shown) {
        const int found = parent_->findData(*parentId_);
        // An initial parent that is not among the categories cannot be shown; it counts as none.
        if (found < 0) parentId_.reset();
        index = std::max(found, 0);
    }
    parent_->setCurrentIndex(index);
    adjustSize();
}

void CreateChannelDialog::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) QTimer::singleShot(0, this, [this] { retranslate(); });
}

void CreateChannelDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    retranslate();
    QTimer::singleShot(0, name_, [name = name_] { name->setFocus(); });
}

void CreateChannelDialog::retranslate() {
    const L* texts = L::of(this);
    if (!texts) return;
    title_->setTextFormat(Qt::PlainText);
    title_->setText(texts->createChannelTitle());
    nameCaption_->setText(texts->createChannelName());
    text_->setText(texts->createChannelTypeText());
    voice_->setText(texts->createChannelTypeVoice());
    category_->setText(texts->createChannelTypeCategory());
    parentLabel_->setText(texts->createChannelParent());
    parent_->setItemText(0, texts->createChannelNoParent());
    cancel_->setText(texts->createChannelCancel());
    create_->setText(texts->createChannelCreate());
}
