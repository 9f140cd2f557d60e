/*
 * Builds the admin panel's in-window dialogs on FormDialog: each constructor makes its fields,
 * adds them as rows, then adds a cancel button and one primary action. The ban and create-badge
 * dialogs close themselves through OverlayHost with their result when that action is clicked. The
 * edit-profile and change-tag dialogs connect nothing to their save button and only expose it, so
 * the caller sends the request. The create-badge dialog keeps its fields and colour swatches in a
 * scroll area and pins the field heights again whenever the style may have resized them.
 */
#include "screens/admin/admin_dialogs.h"

#include "l10n/l.h"
#include "theme/theme_provider.h"
#include "widgets/accent_swatch.h"
#include "widgets/overlay_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace admin_dialogs {

namespace {

QLineEdit* field(const QString& label, QWidget* parent) {
    // The label serves as both placeholder and accessible name, so a field without a caption still
    // has a name for assistive tools.
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(label);
    edit->setAccessibleName(label);
    return edit;
}

// The caption above a field that opens filled in, where the placeholder would never show.
QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Derives the name from the buddy's, so the field's object name must be set before this is
    // called; "tag" gives "tagLabel".
    label->setObjectName(buddy->objectName() + QStringLiteral("Label"));
    label->setProperty("muted", true);
    // The buddy lets a mnemonic in the caption move focus to the field.
    label->setBuddy(buddy);
    return label;
}

}  // namespace

BanDialog::BanDialog(const L& l, const QString& handle, const QColor& danger, QWidget* parent)
    : FormDialog(l.adminBanTitle(handle), parent), _reason(field(l.adminBanReason(), this)) {
    _reason->setObjectName(QStringLiteral("banReason"));
    addRow(_reason);
    addCancel(l.adminCancel());
    QPushButton* ban = addAction(l.adminBan(), true);
    ban->setObjectName(QStringLiteral("banConfirm"));
    // The confirm button takes the danger colour as background, with its text colour taken from
    // ThemeProvider::textOn for that background.
    ban->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                           .arg(danger.name(), ThemeProvider::textOn(danger).name()));
    connect(ban, &QPushButton::clicked, this, [this] { OverlayHost::close(this, true); });
}

EditProfileDialog::EditProfileDialog(const L& l, const QString& handle, const QString& displayName, const QString& bio,
                                     QWidget* parent)
    : FormDialog(l.adminEditProfileTitle() + handle, parent),
      _displayName(field(l.adminDisplayName(), this)),
      _bio(new QPlainTextEdit(this)) {
    _displayName->setObjectName(QStringLiteral("displayName"));
    _displayName->setText(displayName);
    _bio->setObjectName(QStringLiteral("bio"));
    _bio->setPlaceholderText(l.adminAboutMe());
    _bio->setAccessibleName(l.adminAboutMe());
    _bio->setPlainText(bio);
    // Three visible lines.
    _bio->setFixedHeight(_bio->fontMetrics().lineSpacing() * 3 + 20);
    addRow(caption(l.adminDisplayName(), _displayName, this));
    addRow(_displayName);
    addRow(caption(l.adminAboutMe(), _bio, this));
    addRow(_bio);
    addCancel(l.adminCancel());
    _save = addAction(l.adminSave(), true);
    _save->setObjectName(QStringLiteral("save"));
}

ChangeTagDialog::ChangeTagDialog(const L& l, const QString& username, const QString& tag, QWidget* parent)
    : FormDialog(l.adminChangeTagTitle() + username, parent),
      _tag(field(l.adminNewTag(), this)),
      _error(form_dialog::errorLine(this)) {
    _tag->setObjectName(QStringLiteral("tag"));
    // The length cap and digits hint only shape typing, since no validator is set; validTag still
    // checks the text.
    _tag->setMaxLength(4);
    _tag->setInputMethodHints(Qt::ImhDigitsOnly);
    _tag->setText(tag);
    _error->setObjectName(QStringLiteral("tagError"));
    addRow(caption(l.adminNewTag(), _tag, this));
    addRow(_tag);
    addRow(_error);
    addCancel(l.adminCancel());
    _save = addAction(l.adminSave(), true);
    _save->setObjectName(QStringLiteral("save"));
}

void ChangeTagDialog::setError(const QString& text) {
    _error->setText(text);
    // An empty text hides the line so it takes no room in the form.
    _error->setVisible(!text.isEmpty());
}

QString ChangeTagDialog::error() const {
    // isVisible also needs the dialog itself shown, so before it is shown this returns empty even
    // after setError.
    return _error->isVisible() ? _error->text() : QString();
}

const std::vector<std::uint32_t>& CreateBadgeDialog::colors() {
    // setColor matches swatches to this list by index, so the swatches are created in this order.
    static const std::vector<std::uint32_t> all{0xFF5865F2, 0xFFEB459E, 0xFF57F287, 0xFFFEE75C,
                                                0xFFED4245, 0xFF9B59B6, 0xFFD4AF37};
    return all;
}

CreateBadgeDialog::CreateBadgeDialog(const L& l, QWidget* parent) : FormDialog(l.badgeDialogTitle(), parent) {
    // The fields scroll when the window is too low for them.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _key = field(l.badgeKey(), body);
    _name = field(l.badgeName(), body);
    _description = field(l.badgeDescription(), body);
    _emoji = field(l.badgeEmoji(), body);
    _emoji->setText(QStringLiteral("⭐"));
    _key->setObjectName(QStringLiteral("key"));
    _name->setObjectName(QStringLiteral("name"));
    _description->setObjectName(QStringLiteral("description"));
    _emoji->setObjectName(QStringLiteral("emoji"));
    // Each field keeps its caption above it: the emoji opens filled in, and a placeholder goes once typing starts.
    const QString captions[] = {l.badgeKey(), l.badgeName(), l.badgeDescription(), l.badgeEmoji()};
    int index = 0;
    for (QLineEdit* e : {_key, _name, _description, _emoji}) {
        auto* fieldColumn = new QVBoxLayout;
        fieldColumn->setSpacing(4);
        fieldColumn->addWidget(caption(captions[index++], e, body));
        fieldColumn->addWidget(e);
        column->addLayout(fieldColumn);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (std::uint32_t c : colors()) {
        // A 26-pixel circle, ringed while it is the current colour.
        auto* swatch = new AccentSwatch(c, 26, body);
        // The colour becomes eight zero-padded lowercase hex digits: 0xFF5865F2 gives
        // "swatchff5865f2".
        swatch->setObjectName(QStringLiteral("swatch%1").arg(c, 8, 16, QLatin1Char('0')));
        connect(swatch, &AccentSwatch::tapped, this, [this, c] { setColor(c); });
        _swatches.push_back(swatch);
        row->addWidget(swatch);
    }
    row->addStretch();
    column->addLayout(row);
    scroll->setWidget(body);
    _scroll = scroll;
    _body = body;
    // _scroll and _body are assigned first because _keepFieldHeights returns early while _body is
    // null.
    _keepFieldHeights();
    addRow(scroll);
    addCancel(l.badgeCancel());
    QPushButton* create = addAction(l.badgeCreate(), true);
    create->setObjectName(QStringLiteral("create"));
    connect(create, &QPushButton::clicked, this, [this] { OverlayHost::close(this, result()); });
    // Called last so the swatch of the default colour gets its ring; the member alone would leave
    // every swatch plain.
    setColor(kDefaultColor);
}

bool CreateBadgeDialog::event(QEvent* event) {
    // The base class handles the event first so the new style is in place before the heights are
    // measured.
    const bool handled = FormDialog::event(event);
    // The window's style sheet reaches the fields when the dialog is polished and whenever the style changes.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange || event->type() == QEvent::Show)
        _keepFieldHeights();
    return handled;
}

void CreateBadgeDialog::_keepFieldHeights() {
    // event() can arrive during construction, before the body exists.
    if (!_body) return;
    for (QLineEdit* e : {_key, _name, _description, _emoji}) {
        e->ensurePolished();
        // Pinning each field at its polished size hint stops a low window from squeezing it; the
        // area scrolls instead.
        e->setMinimumHeight(e->sizeHint().height());
    }
    _body->setMinimumHeight(_body->layout()->sizeHint().height());
    // Room for all of them while the window has it; the fields scroll in a lower window.
    _scroll->setMinimumHeight(std::min(_body->minimumHeight(), 160));
    _scroll->setMaximumHeight(_body->minimumHeight());
}

void CreateBadgeDialog::setColor(std::uint32_t color) {
    _color = color;
    // A colour missing from the list leaves every swatch unringed.
    for (std::size_t i = 0; i < _swatches.size(); ++i) _swatches[i]->setSelected(colors()[i] == color);
}

QVariantMap CreateBadgeDialog::result() const {
    // The colour is sent as unsigned decimal text: 0xFF5865F2 becomes "4283983346".
    return {
        {QStringLiteral("key"), _key->text().trimmed()},
        {QStringLiteral("name"), _name->text().trimmed()},
        {QStringLiteral("description"), _description->text().trimmed()},
        {QStringLiteral("icon"), _emoji->text().trimmed()},
        {QStringLiteral("color"), QString::number(_color)},
    };
}

QString validTag(const QString& text) {
    const QString tag = text.trimmed();
    // " 0042 " passes as "0042"; "42" and "00421" give empty.
    if (tag.size() != 4) return {};
    for (QChar c : tag)
        if (c < u'0' || c > u'9') return {};
    return tag;
}

std::int64_t signedColor(const QString& unsignedDecimal) {
    const std::int64_t value = unsignedDecimal.toLongLong();
    // toLongLong yields 0 on unparsable text; 4283983346 exceeds 0x7FFFFFFF and becomes 4283983346
    // − 4294967296 = −10983950.
    return value > 0x7FFFFFFF ? value - (std::int64_t(1) << 32) : value;
}

}  // namespace admin_dialogs
