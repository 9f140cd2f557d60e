/*
 * Builds the new-channel form: a captioned name field, three checkable type segments, and a
 * parent-category combo filled from the given categories under a leading "no parent" row. Segment
 * clicks go through setType, which drops the parent for a category and calls _syncParentChoice to
 * show or hide the combo and select the current parent. Choosing a combo row sets _parentId from
 * that row's data. Create closes the dialog through the overlay host with result() wrapped in a
 * QVariant, and open unwraps it.
 */
#include "screens/home/dialogs/create_channel_dialog.h"

#include "l10n/l.h"
#include "screens/app_context.h"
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
// The type values kept in _type, put on each button's "channelType" property and returned in the
// request.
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
    // Any close value that is not a NewChannelRequest, as from Cancel or dismissal, becomes none.
    if (!result.canConvert<NewChannelRequest>()) co_return std::nullopt;
    co_return result.value<NewChannelRequest>();
}

CreateChannelDialog::CreateChannelDialog(AppContext& context, std::vector<ChannelModel> categories,
                                         std::optional<QString> initialParentId, QWidget* parent)
    : FormDialog(context.locale, 14, parent),
      _categories(std::move(categories)),
      _parentId(std::move(initialParentId)),
      _name(new QLineEdit(this)),
      _text(new QPushButton(this)),
      _voice(new QPushButton(this)),
      _category(new QPushButton(this)),
      _parentLabel(new QLabel(this)),
      _parent(new QComboBox(this)),
      _cancel(addCancel()),
      _create(addAction()) {
    setObjectName(QStringLiteral("createChannelDialog"));
    const ThemeTokens& tokens = context.theme.tokens();
    _name->setObjectName(QStringLiteral("channelName"));
    _nameCaption = field_caption::make(_name, this);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(_nameCaption);
    nameBlock->addWidget(_name);
    addRow(nameBlock);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    // A QButtonGroup is exclusive by default, so checking one segment unchecks the other two.
    auto* group = new QButtonGroup(this);
    const QColor fg = QColor::fromRgba(tokens.textPrimary);
    const QString segmentStyle = form_dialog::segmentStyle(tokens);
    const struct {
        QPushButton* button;
        char32_t icon;
        QString type;
    } choices[] = {
        {_text, icons::tag, kText}, {_voice, icons::volumeUp, kVoice}, {_category, icons::folder, kCategory}};
    for (const auto& c : choices) {
        c.button->setCheckable(true);
        c.button->setStyleSheet(segmentStyle);
        c.button->setIcon(MaterialIcon::icon(c.icon, fg, 18));
        c.button->setProperty("channelType", c.type);
        c.button->setCursor(Qt::PointingHandCursor);
        group->addButton(c.button);
        segments->addWidget(c.button, 1);
        // Copied out of the loop's element so the lambda holds its own string.
        const QString type = c.type;
        connect(c.button, &QPushButton::clicked, this, [this, type] { setType(type); });
    }
    addRow(segments);

    _parentLabel->setTextFormat(Qt::PlainText);
    _parentLabel->setProperty("muted", true);
    // Hidden for a category, the choice keeps its room: the dialog keeps its size and "Create" stays under the
    // pointer. (Without categories it is never shown and takes none.)
    for (QWidget* w : {static_cast<QWidget*>(_parentLabel), static_cast<QWidget*>(_parent)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(!_categories.empty());
        w->setSizePolicy(policy);
    }
    addRow(_parentLabel);
    addRow(_parent);
    // Row 0 carries a null QVariant and stands for no parent; its text comes from retranslate.
    // Each category row carries its id, so the category at position 2 of the list is combo row 3.
    _parent->addItem(QString(), QVariant());
    for (const ChannelModel& c : _categories) _parent->addItem(c.name, c.id);
    connect(_parent, &QComboBox::activated, this, [this](int index) {
        const QVariant id = _parent->itemData(index);
        // The null data of row 0 turns back into no parent.
        _parentId = id.isNull() ? std::nullopt : std::optional<QString>(id.toString());
    });

    // result() is read when Create is clicked, so it reflects the name and choices at that moment.
    connect(_create, &QPushButton::clicked, this, [this] { OverlayHost::close(this, QVariant::fromValue(result())); });
    // setChecked emits no clicked, so setType does not run here; _type already starts as "TEXT",
    // which matches.
    _text->setChecked(true);
    // Also checks the initial parent against the list before the dialog is first shown.
    _syncParentChoice();
    retranslateNow();
}

// Any string other than the voice or category value maps to the text segment.
QPushButton* CreateChannelDialog::typeButton(const QString& type) const {
    if (type == kVoice) return _voice;
    if (type == kCategory) return _category;
    return _text;
}

void CreateChannelDialog::setType(const QString& type) {
    _type = type;
    typeButton(type)->setChecked(true);
    // Cleared rather than kept, so switching from category back to text or voice starts at "no
    // parent".
    if (type == kCategory) _parentId.reset();
    _syncParentChoice();
}

NewChannelRequest CreateChannelDialog::result() const {
    // The parent is left out for a category here as well as in setType.
    return {_name->text().trimmed(), _type, _type == kCategory ? std::nullopt : _parentId};
}

void CreateChannelDialog::_syncParentChoice() {
    const bool shown = _type != kCategory && !_categories.empty();
    _parentLabel->setVisible(shown);
    _parent->setVisible(shown);
    int index = 0;
    // While the combo is hidden it falls back to row 0; only while it is shown is the id looked
    // up.
    if (_parentId && shown) {
        const int found = _parent->findData(*_parentId);
        // An initial parent that is not among the categories cannot be shown; it counts as none.
        if (found < 0) _parentId.reset();
        // findData gives -1 when the id is not there, which becomes row 0, "no parent".
        index = std::max(found, 0);
    }
    _parent->setCurrentIndex(index);
}

void CreateChannelDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Deferred to the next event-loop turn so the name field gets focus after showing has
    // finished.
    QTimer::singleShot(0, _name, [name = _name] { name->setFocus(); });
}

void CreateChannelDialog::retranslate(const L& l) {
    title()->setText(l.createChannelTitle());
    _nameCaption->setText(l.createChannelName());
    _text->setText(l.createChannelTypeText());
    _voice->setText(l.createChannelTypeVoice());
    _category->setText(l.createChannelTypeCategory());
    _parentLabel->setText(l.createChannelParent());
    // Row 0 is the "no parent" entry added in the constructor.
    _parent->setItemText(0, l.createChannelNoParent());
    _cancel->setText(l.createChannelCancel());
    _create->setText(l.createChannelCreate());
}
