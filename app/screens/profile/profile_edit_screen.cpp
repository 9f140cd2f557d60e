/*
 * Holds the page that edits the signed-in user's profile: it loads the record, lets the user
 * change its fields, and sends them back. The constructor builds a form pane and a preview pane.
 * _arrange moves these panes between a side-by-side row and one scrolling column, based on the
 * editor's width. _load fetches the record, and _fill copies it into the widgets and the colour
 * members. From then on, each edit calls _refresh, which restyles the controls, updates the avatar
 * and rebuilds the preview card from _draft. Uploading and saving run as detached coroutines,
 * guarded by _uploading and _saving, and after each await they check that the page still exists
 * and is on its stack before touching it.
 */
#include "screens/profile/profile_edit_screen.h"

#include "core/api_types.h"
#include "core/async.h"
#include "core/json.h"
#include "l10n/l.h"
#include "models/color_codec.h"
#include "screens/app_context.h"
#include "screens/profile/profile_common.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/color_picker_field.h"
#include "widgets/emoji_text.h"
#include "widgets/failure_text.h"
#include "widgets/file_picker.h"
#include "widgets/form_dialog.h"
#include "widgets/loading_stack.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"
#include "widgets/page_wheel.h"
#include "widgets/profile_card.h"
#include "widgets/typed_limit.h"
#include "widgets/user_avatar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Width of the preview column in the wide layout; the card inside it is capped at kPreviewCardMax.
constexpr int kPreviewColumn = 380;
constexpr int kPreviewCardMax = 340;
// In the narrow layout the form is its own scroll area inside the outer one, so it needs a fixed
// height to be visible at all.
constexpr int kNarrowFormHeight = 900;
constexpr int kEditMargin = 20;

// Blank or whitespace-only text becomes no value, so the draft carries null and not an empty
// string.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// Maps an absent number to JSON null, so that the save body clears the field on the server side.
Json intOrNull(const std::optional<std::int64_t>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Each pane scrolls only vertically, and its content is resized to the viewport width.
QScrollArea* scrollArea(QWidget* parent, const char* name) {
    auto* scroll = new QScrollArea(parent);
    page_wheel::scrollsPage(scroll);
    scroll->setObjectName(QString::fromLatin1(name));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QWidget* pageWidget(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setProperty("page", true);
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

}  // namespace

bool ProfileEditScreen::isSavableAddress(const QString& trimmed) {
    if (trimmed.isEmpty()) return true;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.hasFragment() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

ProfileEditScreen::ProfileEditScreen(AppContext& context, QWidget* parent)
    : PageFrame(context, QStringLiteral("ProfileEditScreen"), parent),
      _addressSettle(context.state.clock().createTimer()) {
    _pages = new LoadingStack(QStringLiteral("profileEditLoadFailed"), this);
    frameLayout()->addWidget(_pages, 1);

    // Side by side: the form scrolls on the left, the preview column on the right. Narrow: one scrolling column
    // with the preview first and the form in a box of its own below it. The two panes move between the arrangements.
    _editor = new QWidget(_pages);
    auto* row = new QHBoxLayout(_editor);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _formScroll = scrollArea(_editor, "profileEditForm");
    _formScroll->setWidget(_buildForm());
    _previewScroll = scrollArea(_editor, "profileEditPreviewColumn");
    _previewScroll->setFixedWidth(kPreviewColumn);
    _previewPane = _buildPreview();
    _narrowScroll = scrollArea(_editor, "profileEditNarrow");
    auto* narrowContent = pageWidget(_narrowScroll);
    _narrowColumn = new QVBoxLayout(narrowContent);
    _narrowColumn->setContentsMargins(0, 0, 0, 0);
    _narrowColumn->setSpacing(0);
    _narrowColumn->addStretch(1);
    _narrowScroll->setWidget(narrowContent);
    row->addWidget(_formScroll, 1);
    row->addWidget(_previewScroll);
    row->addWidget(_narrowScroll, 1);
    // _wide is set to false first so that _arrange(true) is not a no-op and does the first
    // placement into the row.
    _wide = false;
    _arrange(true);
    // An editor resize picks the arrangement; see eventFilter.
    _editor->installEventFilter(this);
    // The column's width is known only once the scroll area has placed its viewport, after the page's own resize.
    _narrowScroll->viewport()->installEventFilter(this);
    _pages->setContent(_editor);

    connect(&_context.theme, &ChangeNotifier::changed, this, &ProfileEditScreen::_refresh);
    retranslateNow();
    // Loading runs on its own; the page stays in its loading state until _load shows the content
    // or the failure line.
    detach(_load());
}

// Adds 12 px above the heading and 6 px below it. The text is set later, in retranslate.
QLabel* ProfileEditScreen::_sectionLabel(QVBoxLayout* column) {
    auto* label = new QLabel(column->parentWidget());
    label->setProperty("muted", true);
    QFont f = label->font();
    f.setPixelSize(11);
    f.setBold(true);
    label->setFont(f);
    column->addSpacing(12);
    column->addWidget(label);
    column->addSpacing(6);
    return label;
}

QWidget* ProfileEditScreen::_buildForm() {
    auto* form = pageWidget(nullptr);
    auto* column = new QVBoxLayout(form);
    // The top margin is 12 px smaller because the first section label adds 12 px of spacing, so
    // the first heading still sits kEditMargin from the top.
    column->setContentsMargins(kEditMargin, kEditMargin - 12, kEditMargin, kEditMargin);
    column->setSpacing(0);
    // Each text edit rebuilds the counter, the avatar and the preview through _refresh.
    auto changed = [this] { _refresh(); };

    _displayNameHeading = _sectionLabel(column);
    _displayName = new QLineEdit(form);
    _displayName->setObjectName(QStringLiteral("displayName"));
    TypedLimit::apply(_displayName, kDisplayNameMax);
    column->addWidget(_displayName);
    connect(_displayName, &QLineEdit::textChanged, this, changed);

    _pronounsHeading = _sectionLabel(column);
    _pronouns = new QLineEdit(form);
    _pronouns->setObjectName(QStringLiteral("pronouns"));
    TypedLimit::apply(_pronouns, kPronounsMax);
    column->addWidget(_pronouns);
    connect(_pronouns, &QLineEdit::textChanged, this, changed);

    _avatarHeading = _sectionLabel(column);
    auto* avatarRow = new QHBoxLayout;
    avatarRow->setSpacing(12);
    // Until the record loads, the avatar has no picture or emoji and shows the default colour.
    _avatar = new UserAvatar(28, std::nullopt, std::nullopt, std::nullopt, QColor::fromRgba(kDefaultColor), form);
    _avatar->setObjectName(QStringLiteral("profileEditAvatar"));
    avatarRow->addWidget(_avatar);
    _upload = profile_common::iconButton(icons::upload, _context.theme.colours().onAccent, false, 18, form);
    _upload->setObjectName(QStringLiteral("uploadPhoto"));
    // The spinner is 14 px, inside the button's 18 px icon slot.
    _uploadSpinner = new ButtonSpinner(_upload, 14);
    connect(_upload, &QPushButton::clicked, this, [this] { detach(_pickAndUploadAvatar()); });
    avatarRow->addWidget(_upload);
    _emoji = new QPushButton(form);
    _emoji->setObjectName(QStringLiteral("avatarEmoji"));
    _emoji->setProperty("outlined", true);
    _emoji->setCursor(Qt::PointingHandCursor);
    connect(_emoji, &QPushButton::clicked, this, [this] { detach(pickAvatarEmoji()); });
    avatarRow->addWidget(_emoji);
    _removeEmoji = new QPushButton(form);
    _removeEmoji->setObjectName(QStringLiteral("removeEmoji"));
    _removeEmoji->setProperty("flat", true);
    _removeEmoji->setCursor(Qt::PointingHandCursor);
    // Removing the emoji lets the avatar fall back to the picture or the colour on the next
    // _refresh.
    connect(_removeEmoji, &QPushButton::clicked, this, [this] {
        _avatarEmoji.reset();
        _refresh();
    });
    avatarRow->addWidget(_removeEmoji);
    avatarRow->addStretch(1);
    column->addLayout(avatarRow);

    column->addSpacing(12);
    // Picking a colour sets _avatarColorSet, so the draft sends the colour from then on. With no
    // clear callback, the flag stays set once it is set.
    _avatarColorPicker = new ColorPickerField(
        QString(), _avatarColor,
        [this](QColor c) {
            _avatarColor = c;
            _avatarColorSet = true;
            _refresh();
        },
        {}, false, form);
    _avatarColorPicker->setObjectName(QStringLiteral("avatarColor"));
    column->addWidget(_avatarColorPicker);

    _avatarUrlHeading = new QLabel(form);
    _avatarUrlHeading->setProperty("muted", true);
    column->addSpacing(12);
    column->addWidget(_avatarUrlHeading);
    column->addSpacing(4);
    _avatarUrl = new QLineEdit(form);
    _avatarUrl->setObjectName(QStringLiteral("avatarUrl"));
    column->addWidget(_avatarUrl);
    // Every prefix of a typed address is an address too: only the one the typing rests on is fetched.
    connect(_avatarUrl, &QLineEdit::textEdited, this,
            [this] { _addressSettle->start(kAddressSettle, false, [this] { _settleAddress(); }); });

    _bannerHeading = _sectionLabel(column);
    _bannerPicker = new ColorPickerField(
        QString(), _bannerColor,
        [this](QColor c) {
            _bannerColor = c;
            _refresh();
        },
        {}, false, form);
    _bannerPicker->setObjectName(QStringLiteral("bannerColor"));
    column->addWidget(_bannerPicker);
    column->addSpacing(8);
    // The gradient picker starts from the banner colour. Its clear callback drops the end colour,
    // so the banner goes back to a single colour and the save sends null.
    _gradientPicker = new ColorPickerField(
        QString(), _bannerColor,
        [this](QColor c) {
            _bannerGradientEnd = c;
            _refresh();
        },
        [this] {
            _bannerGradientEnd.reset();
            _refresh();
        },
        true, form);
    _gradientPicker->setObjectName(QStringLiteral("gradientEnd"));
    column->addWidget(_gradientPicker);

    // "NAME COLOR" and the accent star after it.
    column->addSpacing(12);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    _nameHeading = new QLabel(form);
    _nameHeading->setProperty("muted", true);
    QFont headingFont = _nameHeading->font();
    headingFont.setPixelSize(11);
    headingFont.setBold(true);
    _nameHeading->setFont(headingFont);
    nameRow->addWidget(_nameHeading, 0, Qt::AlignVCenter);
    auto* star = new MaterialIcon(icons::star, 13, form);
    star->setObjectName(QStringLiteral("nameColorStar"));
    nameRow->addWidget(star, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    column->addSpacing(6);
    // The name colour reaches the draft only when _nameColorSet is true and the user is premium.
    _namePicker = new ColorPickerField(
        QString(), _nameColor,
        [this](QColor c) {
            _nameColor = c;
            _nameColorSet = true;
            _refresh();
        },
        [this] {
            // The colour is kept, so choosing again starts from it.
            _nameColorSet = false;
            _refresh();
        },
        true, form);
    _namePicker->setObjectName(QStringLiteral("nameColor"));
    column->addWidget(_namePicker);
    // _refresh shows this note to users who are not premium, in place of the name colour picker.
    _premiumNote = new QWidget(form);
    _premiumNote->setObjectName(QStringLiteral("premiumNote"));
    _premiumNote->setAttribute(Qt::WA_StyledBackground);
    auto* noteLayout = new QHBoxLayout(_premiumNote);
    noteLayout->setContentsMargins(12, 10, 12, 10);
    _premiumNoteText = new QLabel(_premiumNote);
    _premiumNoteText->setProperty("muted", true);
    _premiumNoteText->setWordWrap(true);
    QFont noteFont = _premiumNoteText->font();
    noteFont.setPixelSize(12);
    _premiumNoteText->setFont(noteFont);
    noteLayout->addWidget(_premiumNoteText);
    column->addWidget(_premiumNote);

    _bioHeading = _sectionLabel(column);
    _bio = new QPlainTextEdit(form);
    _bio->setObjectName(QStringLiteral("bio"));
    _bio->setTabChangesFocus(true);
    // The bio box shows four lines of text plus 20 px of room for the frame and padding.
    _bio->setFixedHeight(_bio->fontMetrics().lineSpacing() * 4 + 20);
    column->addWidget(_bio);
    _bioCounter = new QLabel(form);
    _bioCounter->setObjectName(QStringLiteral("bioCounter"));
    _bioCounter->setProperty("muted", true);
    _bioCounter->setAlignment(Qt::AlignRight);
    column->addWidget(_bioCounter);
    // The limiter is kept so that _fill can load the bio through it.
    _bioLimit = TypedLimit::apply(_bio, kBioMax);
    connect(_bio, &QPlainTextEdit::textChanged, this, changed);

    _statusHeading = _sectionLabel(column);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    _statusEmojiButton = new QPushButton(form);
    _statusEmojiButton->setObjectName(QStringLiteral("statusEmoji"));
    _statusEmojiButton->setProperty("flat", true);
    _statusEmojiButton->setCursor(Qt::PointingHandCursor);
    connect(_statusEmojiButton, &QPushButton::clicked, this, [this] { detach(pickStatusEmoji()); });
    statusRow->addWidget(_statusEmojiButton);
    _customStatus = new QLineEdit(form);
    _customStatus->setObjectName(QStringLiteral("customStatus"));
    TypedLimit::apply(_customStatus, kStatusMax);
    connect(_customStatus, &QLineEdit::textChanged, this, changed);
    statusRow->addWidget(_customStatus, 1);
    _statusClear = new QToolButton(form);
    _statusClear->setObjectName(QStringLiteral("statusEmojiClear"));
    _statusClear->setAutoRaise(true);
    _statusClear->setCursor(Qt::PointingHandCursor);
    connect(_statusClear, &QToolButton::clicked, this, [this] {
        _statusEmoji.reset();
        _refresh();
    });
    statusRow->addWidget(_statusClear);
    column->addLayout(statusRow);

    column->addSpacing(16);
    // The error line stays hidden until _setError gives it text.
    _errorLine = form_dialog::plainLabel({}, form);
    _errorLine->setObjectName(QStringLiteral("profileEditError"));
    _errorLine->setWordWrap(true);
    _errorLine->hide();
    column->addWidget(_errorLine);
    column->addSpacing(8);
    _saveButton = profile_common::iconButton(icons::done, _context.theme.colours().onAccent, false, 18, form);
    _saveButton->setObjectName(QStringLiteral("saveProfile"));
    _saveSpinner = new ButtonSpinner(_saveButton, 16);
    // _save itself returns at once while saving or uploading, and before the record has loaded.
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });
    column->addWidget(_saveButton);
    column->addStretch(1);
    return form;
}

// The pane is built without a parent; _arrange gives it its place in either layout.
QWidget* ProfileEditScreen::_buildPreview() {
    auto* pane = pageWidget(nullptr);
    pane->setObjectName(QStringLiteral("profileEditPreview"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(kEditMargin, kEditMargin, kEditMargin, kEditMargin);
    column->setSpacing(8);
    _previewHeading = new QLabel(pane);
    _previewHeading->setProperty("muted", true);
    QFont f = _previewHeading->font();
    f.setPixelSize(11);
    f.setBold(true);
    _previewHeading->setFont(f);
    column->addWidget(_previewHeading);
    auto* slot = new QWidget(pane);
    // The card slot is capped at kPreviewCardMax, so in the narrow column the card does not
    // stretch to the full width.
    slot->setMaximumWidth(kPreviewCardMax);
    _previewSlot = new QVBoxLayout(slot);
    _previewSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(slot);
    column->addStretch(1);
    return pane;
}

// Moves the two panes between the layouts. Wide: out of the narrow column, with the form back in
// the row at index 0 and the preview inside its own scroll area. Narrow: the preview is taken out
// of its scroll area and placed above the form in the single column. A call with the current mode
// does nothing.
void ProfileEditScreen::_arrange(bool wide) {
    if (wide == _wide) return;
    _wide = wide;
    if (wide) {
        _narrowColumn->removeWidget(_previewPane);
        _narrowColumn->removeWidget(_formScroll);
        // Lifts the narrow fixed height (setFixedHeight sets both bounds), so the form fills the
        // row's height again.
        _formScroll->setMinimumHeight(0);
        _formScroll->setMaximumHeight(QWIDGETSIZE_MAX);
        _formScroll->setParent(_editor);
        static_cast<QHBoxLayout*>(_editor->layout())->insertWidget(0, _formScroll, 1);
        _previewScroll->setWidget(_previewPane);
        _previewPane->show();
        _narrowScroll->hide();
        _formScroll->show();
        _previewScroll->show();
    } else {
        // takeWidget hands the preview pane back without deleting it, so it can be inserted into
        // the narrow column.
        _previewScroll->takeWidget();
        _editor->layout()->removeWidget(_formScroll);
        _narrowColumn->insertWidget(0, _previewPane);
        _narrowColumn->insertWidget(1, _formScroll);
        // Fixed at kNarrowFormHeight, so the form box scrolls inside the outer column.
        _formScroll->setFixedHeight(kNarrowFormHeight);
        _previewScroll->hide();
        _narrowScroll->show();
        _previewPane->show();
        _formScroll->show();
    }
}

bool ProfileEditScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _editor && event->type() == QEvent::Resize) {
        // The editor is wide above kWideAbove px. The preview height is fitted after the
        // arrangement, because it depends on _wide.
        _arrange(_editor->width() > kWideAbove);
        _fitNarrowPreview();
    } else if (watched == _narrowScroll->viewport() && event->type() == QEvent::Resize) {
        _fitNarrowPreview();
    }
    return LocalisedWidget::eventFilter(watched, event);
}

void ProfileEditScreen::_fitNarrowPreview() {
    // In the one scrolling column the preview keeps the height its wrapped text needs at the column's width; the
    // column would otherwise squeeze it to a height worked out for unwrapped text and cut the bio.
    // The card is at most kPreviewCardMax wide, which the pane's own height-for-width does not take into account.
    const int width = _narrowScroll->viewport()->width();
    int height = 0;
    if (!_wide && _preview) {
        // Card width is the viewport width minus both margins, capped: 400 px gives min(360, 340)
        // = 340, and 300 px gives 260.
        const int cardWidth = std::min(width - 2 * kEditMargin, kPreviewCardMax);
        // Pane height is the margins plus the heading, one layout spacing and the card's height at
        // that width, but never less than the card's minimum height.
        height = 2 * kEditMargin + _previewHeading->sizeHint().height() + _previewPane->layout()->spacing() +
                 std::max(_preview->heightForWidth(cardWidth), _preview->minimumSizeHint().height());
    }
    // In the wide layout, or before any card exists, the height is 0, which removes the floor.
    _previewPane->setMinimumHeight(height);
}

// Ends with _refresh, because the emoji button and the status face also take their text from the
// current language.
void ProfileEditScreen::retranslate(const L& l) {
    header()->setTitle(l.profileEditTitle());
    _pages->failedLine()->setText(l.profileEditLoadFailed());
    _previewHeading->setText(l.profileEditLivePreview());
    _displayNameHeading->setText(l.profileEditDisplayName());
    _pronounsHeading->setText(l.profileEditPronouns());
    _pronouns->setPlaceholderText(l.profileEditPronounsHint());
    _avatarHeading->setText(l.profileEditAvatar());
    _upload->setText(l.profileEditUploadPhoto());
    _removeEmoji->setText(l.profileEditRemoveEmoji());
    _avatarColorPicker->setLabel(l.profileEditAvatarColor());
    _avatarUrlHeading->setText(l.profileEditAvatarUrl());
    _avatarUrl->setPlaceholderText(l.profileEditAvatarUrlHint());
    _bannerHeading->setText(l.profileEditBanner());
    _bannerPicker->setLabel(l.profileEditBannerColor());
    _gradientPicker->setLabel(l.profileEditGradientEnd());
    _nameHeading->setText(l.profileEditNameColorSection());
    _namePicker->setLabel(l.profileEditUsernameColor());
    _premiumNoteText->setText(l.profileEditNameColorPremium());
    _bioHeading->setText(l.profileEditAboutMe());
    _bio->setPlaceholderText(l.profileEditAboutMeHint());
    _statusHeading->setText(l.profileEditCustomStatus());
    _customStatus->setPlaceholderText(l.profileEditStatusHint());
    _saveButton->setText(l.profileEditSave());
    _displayName->setAccessibleName(l.profileEditDisplayName());
    _pronouns->setAccessibleName(l.profileEditPronouns());
    _avatarUrl->setAccessibleName(l.profileEditAvatarUrl());
    _bio->setAccessibleName(l.profileEditAboutMe());
    _customStatus->setAccessibleName(l.profileEditCustomStatus());
    _refresh();
}

// Needs _me to be loaded. The id, username, tag, role, premium flag, dates, badges and status come
// from the record, and the editable fields come from the widgets and members. Banner colour is
// always sent; the other colours only when set.
AppUser ProfileEditScreen::_draft() const {
    const AppUser& me = *_me;
    std::optional<std::int64_t> nameColor;
    if (me.isPremium && _nameColorSet) nameColor = colorToDbInt(_nameColor);
    std::optional<std::int64_t> avatarColor;
    if (_avatarColorSet) avatarColor = colorToDbInt(_avatarColor);
    std::optional<std::int64_t> gradientEnd;
    if (_bannerGradientEnd) gradientEnd = colorToDbInt(*_bannerGradientEnd);
    return AppUser({
        .id = me.id,
        .username = me.username,
        .tag = me.tag,
        .displayName = trimmedOrNone(_displayName->text()),
        .pronouns = trimmedOrNone(_pronouns->text()),
        .avatarUrl = trimmedOrNone(_avatarUrl->text()),
        .avatarEmoji = _avatarEmoji,
        .avatarColor = avatarColor,
        .bannerColor = std::int64_t(colorToDbInt(_bannerColor)),
        .bannerGradientEnd = gradientEnd,
        .bio = trimmedOrNone(_bio->toPlainText()),
        .customStatus = trimmedOrNone(_customStatus->text()),
        .statusEmoji = _statusEmoji,
        .role = me.role,
        .isPremium = me.isPremium,
        .nameColor = nameColor,
        .createdAt = me.createdAt,
        .badges = me.badges,
        .status = me.status,
        .banned = false,
    });
}

void ProfileEditScreen::_fill(const AppUser& user) {
    // Blocking the text signals keeps filling from running _refresh once per field; _load
    // refreshes once at the end.
    const QSignalBlocker b1(_displayName), b2(_pronouns), b3(_bio), b4(_customStatus), b5(_avatarUrl);
    _displayName->setText(user.displayName.value_or(QString()));
    _displayName->setPlaceholderText(user.username);
    _pronouns->setText(user.pronouns.value_or(QString()));
    _bioLimit->load(user.bio.value_or(QString()));
    _customStatus->setText(user.customStatus.value_or(QString()));
    _avatarUrl->setText(user.avatarUrl.value_or(QString()));
    _avatarEmoji = user.avatarEmoji;
    _statusEmoji = user.statusEmoji;
    // A colour absent from the record leaves the member and its flag as they are, so the defaults
    // stay.
    if (user.avatarColor) {
        _avatarColor = dbIntToColor(*user.avatarColor);
        _avatarColorSet = true;
    }
    if (user.bannerColor) _bannerColor = dbIntToColor(*user.bannerColor);
    if (user.bannerGradientEnd) _bannerGradientEnd = dbIntToColor(*user.bannerGradientEnd);
    if (user.nameColor) {
        _nameColor = dbIntToColor(*user.nameColor);
        _nameColorSet = true;
    }
    // The address is settled at once: setText does not emit textEdited, so the debounce would
    // never start.
    _settleAddress();
}

QCoro::Task<> ProfileEditScreen::_load() {
    // Checked after each await, because the page can be destroyed while the request runs.
    QPointer self(this);
    auto request = _context.state.api.me();
    std::optional<AppUser> loaded;
    try {
        // Any failure, a parse error in fromJson included, shows the load-failed state.
        ApiResponse reply = co_await request;
        loaded = AppUser::fromJson(reply.body);
    } catch (...) {
        if (self) {
            _loadFailed = true;
            _pages->showFailed();
        }
        co_return;
    }
    // A page popped during the request is left alone even if it is not yet deleted.
    if (!self || !profile_common::onStack(this)) co_return;
    _me = std::move(loaded);
    _fill(*_me);
    // The colour pickers were built before the record came: they start over from its colours, their panels
    // included, and from then on follow only what is picked in them.
    _avatarColorPicker->restart(_avatarColor);
    _bannerPicker->restart(_bannerColor);
    // With no gradient end, the picker starts from the banner colour and the second argument marks
    // it as unset.
    _gradientPicker->restart(_bannerGradientEnd.value_or(_bannerColor), !_bannerGradientEnd);
    _namePicker->restart(_nameColor, !_nameColorSet);
    _loading = false;
    _pages->showContent();
    _refresh();
}

// Stopping the timer cancels any pending debounce, so a call from _fill or after an upload is not
// repeated later.
void ProfileEditScreen::_settleAddress() {
    _addressSettle->stop();
    std::optional<QString> picture = trimmedOrNone(_avatarUrl->text());
    // Only an address the image loader would fetch; an unfinished one is not asked for.
    if (picture && !isSavableAddress(*picture)) picture.reset();
    // An unchanged address does nothing, so extra keystrokes that leave the shown picture the same
    // do not rebuild the preview.
    if (picture == _shownPicture) return;
    _shownPicture = std::move(picture);
    _refresh();
}

void ProfileEditScreen::_setError(std::optional<QString> text) {
    _error = std::move(text);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
}

// Derives every visible state from the members and the theme. It runs after each edit, theme
// change, language change and busy change, so it has to be cheap to repeat.
void ProfileEditScreen::_refresh() {
    const L& l = texts();
    const ThemeTokens& t = _context.theme.tokens();
    const QColor accent = QColor::fromRgba(t.accent);
    const QColor onAccent = _context.theme.colours().onAccent;
    const QColor error = _context.theme.colours().error;

    _emoji->setText(_avatarEmoji ? l.profileEditEmojiChosen() + *_avatarEmoji : l.profileEditEmoji());
    _removeEmoji->setVisible(_avatarEmoji.has_value());
    const QString statusFace = _statusEmoji ? *_statusEmoji : l.profileEditStatusEmojiPlaceholder();
    _statusEmojiButton->setText(statusFace);
    QFont faceFont = emoji_text::fontFor(statusFace, font());
    faceFont.setPixelSize(18);
    _statusEmojiButton->setFont(faceFont);
    _statusClear->setVisible(_statusEmoji.has_value());
    _statusClear->setIcon(MaterialIcon::icon(icons::close, QColor::fromRgba(t.textMuted), 16));
    _bioCounter->setText(QStringLiteral("%1/%2").arg(typed_limit::graphemes(_bio->toPlainText())).arg(kBioMax));
    // The colours come from the theme on every run, so a theme change restyles the error line and
    // the note.
    _errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(error.name()));
    _premiumNote->setStyleSheet(QStringLiteral("QWidget#premiumNote { background: %1; border-radius: %2px; }")
                                    .arg(QColor::fromRgba(t.background3).name(QColor::HexArgb))
                                    .arg(t.cornerRadius));
    if (auto* star = findChild<MaterialIcon*>(QStringLiteral("nameColorStar"))) star->setColor(accent);

    // Until the record loads, the user counts as not premium, so the note is shown and the name
    // picker is hidden.
    const bool premium = _me && _me->isPremium;
    _namePicker->setVisible(premium);
    _premiumNote->setVisible(!premium);
    _avatarColorPicker->setValue(_avatarColor);
    _bannerPicker->setValue(_bannerColor);
    _gradientPicker->setValue(_bannerGradientEnd.value_or(_bannerColor), !_bannerGradientEnd);
    _namePicker->setValue(_nameColor, !_nameColorSet);

    // The idle icons are redrawn each time so that they follow onAccent after a theme change.
    _uploadSpinner->setIdleIcon(MaterialIcon::icon(icons::upload, onAccent, 18));
    _uploadSpinner->setBusy(_uploading);
    _upload->setEnabled(!_uploading);
    _saveSpinner->setIdleIcon(MaterialIcon::icon(icons::done, onAccent, 18));
    _saveSpinner->setBusy(_saving);
    // A save while an upload runs would send the address from before the upload and lose the new picture.
    _saveButton->setEnabled(!_saving && !_uploading);

    // An unset avatar colour stays null, so the avatar falls back to the accent colour.
    std::optional<std::int64_t> avatarColor;
    if (_avatarColorSet) avatarColor = colorToDbInt(_avatarColor);
    UserAvatar::Fields fields = _avatar->fields();
    fields.avatarUrl = _shownPicture;
    fields.avatarEmoji = _avatarEmoji;
    fields.avatarColor = avatarColor;
    fields.fallbackColor = accent;
    _avatar->setFields(std::move(fields));
    _refreshPreview();
}

// Builds a fresh card for each change; it does nothing before the record has loaded.
void ProfileEditScreen::_refreshPreview() {
    if (!_me) return;
    AppUser draft = _draft();
    // The preview uses the settled address, not the raw text, so an address still being typed is
    // not fetched.
    draft.avatarUrl = _shownPicture;
    auto* card = new ProfileCard(std::move(draft), _context.theme.tokens(), std::nullopt, {}, false);
    card->setObjectName(QStringLiteral("profileEditPreviewCard"));
    if (_preview) {
        // The layout hands back the old card's item, which is ours to delete.
        delete _previewSlot->replaceWidget(_preview, card);
        // The old card is hidden at once and left for the event loop to delete.
        _preview->hide();
        _preview->deleteLater();
    } else {
        _previewSlot->addWidget(card);
    }
    card->show();
    _preview = card;
    // The new card's height-for-width can differ, so the narrow column's minimum height is worked
    // out again.
    _fitNarrowPreview();
}

QCoro::Task<> ProfileEditScreen::pickAvatarEmoji() {
    QPointer self(this);
    auto picking = callIfSet(_context.routes.pickEmoji, this);
    const std::optional<QString> chosen = co_await picking;
    // A null result (nothing chosen) leaves the emoji as it was.
    if (!self || !chosen || !profile_common::onStack(this)) co_return;
    _avatarEmoji = chosen;
    _refresh();
}

QCoro::Task<> ProfileEditScreen::pickStatusEmoji() {
    QPointer self(this);
    auto picking = callIfSet(_context.routes.pickEmoji, this);
    const std::optional<QString> chosen = co_await picking;
    // A null result (nothing chosen) leaves the status emoji as it was.
    if (!self || !chosen || !profile_common::onStack(this)) co_return;
    _statusEmoji = chosen;
    _refresh();
}

// Picks an image file and uploads it as the avatar. A repeated click during an upload, or a click
// before loading, does nothing.
QCoro::Task<> ProfileEditScreen::_pickAndUploadAvatar() {
    if (_uploading || !_me) co_return;
    QPointer self(this);
    AppState& state = _context.state;
    const L& l = texts();
    const QString failedPrefix = l.profileEditUploadFailed();
    const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                 QStringLiteral("webp"), QStringLiteral("gif")};
    std::optional<PickedFile> file;
    try {
        auto picking = FilePicker::instance().pick(this, extensions);
        file = co_await picking;
    } catch (const FileTooLargeError&) {
        if (self && profile_common::onStack(this)) {
            _setError(failedPrefix + l.profileEditFileTooLarge());
            _refresh();
        }
        co_return;
    } catch (...) {
        co_return;
    }
    // No file means the pick was cancelled, so nothing changes.
    if (!file || !self || !profile_common::onStack(this)) co_return;
    // Marking the upload before the request disables both buttons through _refresh.
    _uploading = true;
    _refresh();
    try {
        auto uploaded = state.api.uploadAvatar(std::move(file->bytes), std::move(file->name));
        ApiResponse reply = co_await uploaded;
        // The server's reply supplies the new address, and the app's copy of the user is refreshed
        // before the field is updated.
        AppUser after = AppUser::fromJson(reply.body);
        auto refreshed = state.refreshMe();
        co_await refreshed;
        if (self && profile_common::onStack(this)) {
            const QSignalBlocker block(_avatarUrl);
            _avatarUrl->setText(after.avatarUrl.value_or(QString()));
            // An uploaded picture replaces any avatar emoji, and the address is settled at once
            // without the debounce.
            _avatarEmoji.reset();
            _settleAddress();
        }
    } catch (const std::exception& e) {
        if (self && profile_common::onStack(this)) _setError(failedPrefix + failureText(e));
    }
    // On a popped page _uploading is left as it is, since the page will not be shown again.
    if (!self || !profile_common::onStack(this)) co_return;
    _uploading = false;
    _refresh();
}

QCoro::Task<> ProfileEditScreen::_save() {
    if (_saving || _uploading || !_me) co_return;
    QPointer self(this);
    AppState& state = _context.state;
    const L& l = texts();
    // The busy state is shown before validation, so a quick second click hits the _saving guard.
    _saving = true;
    _setError(std::nullopt);
    _refresh();
    const AppUser draft = _draft();
    // This checks the raw trimmed text, not the settled address: "example.com/a.png" stops the
    // save with the invalid-address message and sends nothing.
    if (draft.avatarUrl && !isSavableAddress(*draft.avatarUrl)) {
        _setError(l.profileEditUrlInvalid());
        _saving = false;
        _refresh();
        co_return;
    }
    // Every editable field is sent, with null for absent values, so a cleared field is cleared on
    // the server.
    Json body = Json::object();
    body["displayName"] = json::strOrNull(draft.displayName);
    body["pronouns"] = json::strOrNull(draft.pronouns);
    body["bio"] = json::strOrNull(draft.bio);
    body["customStatus"] = json::strOrNull(draft.customStatus);
    body["statusEmoji"] = json::strOrNull(draft.statusEmoji);
    body["avatarUrl"] = json::strOrNull(draft.avatarUrl);
    body["avatarEmoji"] = json::strOrNull(draft.avatarEmoji);
    body["avatarColor"] = intOrNull(draft.avatarColor);
    body["bannerColor"] = intOrNull(draft.bannerColor);
    body["bannerGradientEnd"] = intOrNull(draft.bannerGradientEnd);
    body["nameColor"] = intOrNull(draft.nameColor);
    // The two messages are read into strings before the requests are awaited.
    const QString saved = l.profileEditSaved(), failedPrefix = l.profileEditSaveFailed();
    try {
        auto sent = state.api.updateMe(std::move(body));
        co_await sent;
        auto refreshed = state.refreshMe();
        co_await refreshed;
    } catch (const std::exception& e) {
        // On failure the error stays on the page and the button is enabled again, so the user can
        // retry.
        if (!self || !profile_common::onStack(this)) co_return;
        _setError(failedPrefix + failureText(e));
        _saving = false;
        _refresh();
        co_return;
    }
    if (!self || !profile_common::onStack(this)) co_return;
    _saving = false;
    // The message goes on the navigator when there is one, so it can stay on screen after this
    // page is popped. The page pops itself only if it is still on top.
    Navigator* nav = Navigator::of(this);
    BottomMessage::show(nav ? static_cast<QWidget*>(nav) : this, saved, BottomMessage::kDefaultDuration, state.clock());
    if (nav && nav->top() == this) nav->pop(true);
}
