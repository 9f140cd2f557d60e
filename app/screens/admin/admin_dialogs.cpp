#include "screens/admin/admin_dialogs.h"

#include "l10n/l.h"
#include "widgets/overlay_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace admin_dialogs {

namespace {

// One colour of the create-badge dialog: a 26-pixel circle, ringed in black while it is the current colour.
class Swatch : public QWidget {
public:
    Swatch(std::uint32_t color, std::function<void(std::uint32_t)> pick, QWidget* parent)
        : QWidget(parent), color_(color), pick_(std::move(pick)) {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
    }
    void setCurrent(bool current) {
        current_ = current;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor::fromRgba(color_));
        if (current_)
            p.setPen(QPen(Qt::black, 2));
        else
            p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint())) pick_(color_);
    }

private:
    std::uint32_t color_;
    std::function<void(std::uint32_t)> pick_;
    bool current_ = false;
};

QLineEdit* field(const QString& label, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(label);
    edit->setAccessibleName(label);
    return edit;
}

// The caption above a field that opens filled in, where the placeholder would never show.
QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(buddy->objectName() + QStringLiteral("Label"));
    label->setProperty("muted", true);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

DialogFrame::DialogFrame(const QString& title, QWidget* parent) : QWidget(parent) {
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    // The overlay's dialog surface gives the margin around the content.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The title holds a handle or a user name.
    auto* heading = new QLabel(this);
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = heading->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    layout->addWidget(heading);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("dialogButtons"));
    buttons->addStretch();
    layout->addLayout(buttons);
}

void DialogFrame::addRow(QWidget* row) {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->insertWidget(layout->count() - 1, row);
}

QPushButton* DialogFrame::addCancel(const QString& text) {
    QPushButton* button = addButton(text, false);
    connect(button, &QPushButton::clicked, this, [this] { OverlayHost::close(this); });
    return button;
}

QPushButton* DialogFrame::addButton(const QString& text, bool filled) {
    auto* button = new QPushButton(text, this);
    if (!filled) button->setProperty("flat", true);
    auto* buttons = static_cast<QHBoxLayout*>(layout()->itemAt(layout()->count() - 1)->layout());
    buttons->addWidget(button);
    return button;
}

BanDialog::BanDialog(const L& l, const QString& handle, const QColor& danger, QWidget* parent)
    : DialogFrame(l.adminBanTitle(handle), parent), reason_(field(l.adminBanReason(), this)) {
    reason_->setObjectName(QStringLiteral("banReason"));
    addRow(reason_);
    addCancel(l.adminCancel());
    QPushButton* ban = addButton(l.adminBan(), true);
    ban->setObjectName(QStringLiteral("banConfirm"));
    ban->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(danger.name()));
    connect(ban, &QPushButton::clicked, this, [this] { OverlayHost::close(this, true); });
}

EditProfileDialog::EditProfileDialog(const L& l, const QString& handle, const QString& displayName, const QString& bio,
                                     QWidget* parent)
    : DialogFrame(l.adminEditProfileTitle() + handle, parent),
      displayName_(field(l.adminDisplayName(), this)),
      bio_(new QPlainTextEdit(this)) {
    displayName_->setObjectName(QStringLiteral("displayName"));
    displayName_->setText(displayName);
    bio_->setObjectName(QStringLiteral("bio"));
    bio_->setPlaceholderText(l.adminAboutMe());
    bio_->setAccessibleName(l.adminAboutMe());
    bio_->setPlainText(bio);
    // Three visible lines.
    bio_->setFixedHeight(bio_->fontMetrics().lineSpacing() * 3 + 20);
    addRow(caption(l.adminDisplayName(), displayName_, this));
    addRow(displayName_);
    addRow(caption(l.adminAboutMe(), bio_, this));
    addRow(bio_);
    addCancel(l.adminCancel());
    save_ = addButton(l.adminSave(), true);
    save_->setObjectName(QStringLiteral("save"));
}

ChangeTagDialog::ChangeTagDialog(const L& l, const QString& username, const QString& tag, const QColor& danger,
                                 QWidget* parent)
    : DialogFrame(l.adminChangeTagTitle() + username, parent),
      tag_(field(l.adminNewTag(), this)),
      error_(new QLabel(this)) {
    tag_->setObjectName(QStringLiteral("tag"));
    tag_->setMaxLength(4);
    tag_->setInputMethodHints(Qt::ImhDigitsOnly);
    tag_->setText(tag);
    error_->setObjectName(QStringLiteral("tagError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(danger.name()));
    error_->hide();
    addRow(caption(l.adminNewTag(), tag_, this));
    addRow(tag_);
    addRow(error_);
    addCancel(l.adminCancel());
    save_ = addButton(l.adminSave(), true);
    save_->setObjectName(QStringLiteral("save"));
}

void ChangeTagDialog::setError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

QString ChangeTagDialog::error() const {
    return error_->isVisible() ? error_->text() : QString();
}

const std::vector<std::uint32_t>& CreateBadgeDialog::colors() {
    static const std::vector<std::uint32_t> all{0xFF5865F2, 0xFFEB459E, 0xFF57F287, 0xFFFEE75C,
                                                0xFFED4245, 0xFF9B59B6, 0xFFD4AF37};
    return all;
}

CreateBadgeDialog::CreateBadgeDialog(const L& l, QWidget* parent) : DialogFrame(l.badgeDialogTitle(), parent) {
    // The fields scroll when the window is too low for them.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    key_ = field(l.badgeKey(), body);
    name_ = field(l.badgeName(), body);
    description_ = field(l.badgeDescription(), body);
    emoji_ = field(l.badgeEmoji(), body);
    emoji_->setText(QStringLiteral("⭐"));
    key_->setObjectName(QStringLiteral("key"));
    name_->setObjectName(QStringLiteral("name"));
    description_->setObjectName(QStringLiteral("description"));
    emoji_->setObjectName(QStringLiteral("emoji"));
    // Each field keeps its caption above it: the emoji opens filled in, and a placeholder goes once typing starts.
    const QString captions[] = {l.badgeKey(), l.badgeName(), l.badgeDescription(), l.badgeEmoji()};
    int index = 0;
    for (QLineEdit* e : {key_, name_, description_, emoji_}) {
        auto* fieldColumn = new QVBoxLayout;
        fieldColumn->setSpacing(4);
        fieldColumn->addWidget(caption(captions[index++], e, body));
        fieldColumn->addWidget(e);
        column->addLayout(fieldColumn);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (std::uint32_t c : colors()) {
        auto* swatch = new Swatch(
            c, [this](std::uint32_t picked) { setColor(picked); }, body);
        swatch->setObjectName(QStringLiteral("swatch%1").arg(c, 8, 16, QLatin1Char('0')));
        swatches_.push_back(swatch);
        row->addWidget(swatch);
    }
    row->addStretch();
    column->addLayout(row);
    scroll->setWidget(body);
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), 320));
    addRow(scroll);
    addCancel(l.badgeCancel());
    QPushButton* create = addButton(l.badgeCreate(), true);
    create->setObjectName(QStringLiteral("create"));
    connect(create, &QPushButton::clicked, this, [this] { OverlayHost::close(this, result()); });
    setColor(kDefaultColor);
}

void CreateBadgeDialog::setColor(std::uint32_t color) {
    color_ = color;
    for (std::size_t i = 0; i < swatches_.size(); ++i)
        static_cast<Swatch*>(swatches_[i])->setCurrent(colors()[i] == color);
}

QVariantMap CreateBadgeDialog::result() const {
    return {
        {QStringLiteral("key"), key_->text().trimmed()},
        {QStringLiteral("name"), name_->text().trimmed()},
        {QStringLiteral("description"), description_->text().trimmed()},
        {QStringLiteral("icon"), emoji_->text().trimmed()},
        {QStringLiteral("color"), QString::number(color_)},
    };
}

QString validTag(const QString& text) {
    const QString tag = text.trimmed();
    if (tag.size() != 4) return {};
    for (QChar c : tag)
        if (c < u'0' || c > u'9') return {};
    return tag;
}

std::int64_t signedColor(const QString& unsignedDecimal) {
    const std::int64_t value = unsignedDecimal.toLongLong();
    return value > 0x7FFFFFFF ? value - (std::int64_t(1) << 32) : value;
}

}  // namespace admin_dialogs
