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
#include "widgets/emoji_sheet.h"
#include "widgets/emoji_text.h"
#include "widgets/failure_text.h"
#include "widgets/file_picker.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"
#include "widgets/page_wheel.h"
#include "widgets/profile_card.h"
#include "widgets/progress_spinner.h"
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
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewColumn = 380;
constexpr int kPreviewCardMax = 340;
constexpr int kNarrowFormHeight = 900;
constexpr int kEditMargin = 20;

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

Json intOrNull(const std::optional<std::int64_t>& v) {
    return v ? Json(*v) : Json(nullptr);
}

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
      addressSettle_(context.state.clock().createTimer()) {
    pages_ = new QStackedWidget(this);
    frameLayout()->addWidget(pages_, 1);
    pages_->addWidget(ProgressSpinner::page(pages_));
    auto* failed = new QWidget(pages_);
    auto* failedColumn = new QVBoxLayout(failed);
    failedLine_ = new QLabel(failed);
    failedLine_->setObjectName(QStringLiteral("profileEditLoadFailed"));
    failedLine_->setProperty("muted", true);
    failedLine_->setAlignment(Qt::AlignCenter);
    failedLine_->setWordWrap(true);
    failedColumn->addWidget(failedLine_, 1);
    pages_->addWidget(failed);

    // Side by side: the form scrolls on the left, the preview column on the right. Narrow: one scrolling column
    // with the preview first and the form in a box of its own below it. The two panes move between the arrangements.
    editor_ = new QWidget(pages_);
    auto* row = new QHBoxLayout(editor_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    formScroll_ = scrollArea(editor_, "profileEditForm");
    formScroll_->setWidget(buildForm());
    previewScroll_ = scrollArea(editor_, "profileEditPreviewColumn");
    previewScroll_->setFixedWidth(kPreviewColumn);
    previewPane_ = buildPreview();
    narrowScroll_ = scrollArea(editor_, "profileEditNarrow");
    auto* narrowContent = pageWidget(narrowScroll_);
    narrowColumn_ = new QVBoxLayout(narrowContent);
    narrowColumn_->setContentsMargins(0, 0, 0, 0);
    narrowColumn_->setSpacing(0);
    narrowColumn_->addStretch(1);
    narrowScroll_->setWidget(narrowContent);
    row->addWidget(formScroll_, 1);
    row->addWidget(previewScroll_);
    row->addWidget(narrowScroll_, 1);
    wide_ = false;
    arrange(true);
    editor_->installEventFilter(this);
    pages_->addWidget(editor_);
    pages_->setCurrentIndex(0);

    connect(&context_.theme, &ChangeNotifier::changed, this, &ProfileEditScreen::refresh);
    retranslateNow();
    detach(_load());
}

QLabel* ProfileEditScreen::sectionLabel(QVBoxLayout* column) {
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

QWidget* ProfileEditScreen::buildForm() {
    auto* form = pageWidget(nullptr);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(kEditMargin, kEditMargin - 12, kEditMargin, kEditMargin);
    column->setSpacing(0);
    auto changed = [this] { refresh(); };

    displayNameHeading_ = sectionLabel(column);
    displayName_ = new QLineEdit(form);
    displayName_->setObjectName(QStringLiteral("displayName"));
    TypedLimit::apply(displayName_, kDisplayNameMax);
    column->addWidget(displayName_);
    connect(displayName_, &QLineEdit::textChanged, this, changed);

    pronounsHeading_ = sectionLabel(column);
    pronouns_ = new QLineEdit(form);
    pronouns_->setObjectName(QStringLiteral("pronouns"));
    TypedLimit::apply(pronouns_, kPronounsMax);
    column->addWidget(pronouns_);
    connect(pronouns_, &QLineEdit::textChanged, this, changed);

    avatarHeading_ = sectionLabel(column);
    auto* avatarRow = new QHBoxLayout;
    avatarRow->setSpacing(12);
    avatar_ = new UserAvatar(28, std::nullopt, std::nullopt, std::nullopt, QColor::fromRgba(kDefaultColor), form);
    avatar_->setObjectName(QStringLiteral("profileEditAvatar"));
    avatarRow->addWidget(avatar_);
    upload_ = profile_common::iconButton(icons::upload, Qt::white, false, 18, form);
    upload_->setObjectName(QStringLiteral("uploadPhoto"));
    uploadSpinner_ = new ButtonSpinner(upload_, 14);
    connect(upload_, &QPushButton::clicked, this, [this] { detach(_pickAndUploadAvatar()); });
    avatarRow->addWidget(upload_);
    emoji_ = new QPushButton(form);
    emoji_->setObjectName(QStringLiteral("avatarEmoji"));
    emoji_->setProperty("outlined", true);
    emoji_->setCursor(Qt::PointingHandCursor);
    connect(emoji_, &QPushButton::clicked, this, [this] { detach(pickAvatarEmoji()); });
    avatarRow->addWidget(emoji_);
    removeEmoji_ = new QPushButton(form);
    removeEmoji_->setObjectName(QStringLiteral("removeEmoji"));
    removeEmoji_->setProperty("flat", true);
    removeEmoji_->setCursor(Qt::PointingHandCursor);
    connect(removeEmoji_, &QPushButton::clicked, this, [this] {
        avatarEmoji_.reset();
        refresh();
    });
    avatarRow->addWidget(removeEmoji_);
    avatarRow->addStretch(1);
    column->addLayout(avatarRow);

    column->addSpacing(12);
    avatarColorPicker_ = new ColorPickerField(
        QString(), avatarColor_,
        [this](QColor c) {
            avatarColor_ = c;
            avatarColorSet_ = true;
            refresh();
        },
        {}, false, form);
    avatarColorPicker_->setObjectName(QStringLiteral("avatarColor"));
    column->addWidget(avatarColorPicker_);

    avatarUrlHeading_ = new QLabel(form);
    avatarUrlHeading_->setProperty("muted", true);
    column->addSpacing(12);
    column->addWidget(avatarUrlHeading_);
    column->addSpacing(4);
    avatarUrl_ = new QLineEdit(form);
    avatarUrl_->setObjectName(QStringLiteral("avatarUrl"));
    column->addWidget(avatarUrl_);
    // Every prefix of a typed address is an address too: only the one the typing rests on is fetched.
    connect(avatarUrl_, &QLineEdit::textEdited, this,
            [this] { addressSettle_->start(kAddressSettle, false, [this] { settleAddress(); }); });

    bannerHeading_ = sectionLabel(column);
    bannerPicker_ = new ColorPickerField(
        QString(), bannerColor_,
        [this](QColor c) {
            bannerColor_ = c;
            refresh();
        },
        {}, false, form);
    bannerPicker_->setObjectName(QStringLiteral("bannerColor"));
    column->addWidget(bannerPicker_);
    column->addSpacing(8);
    gradientPicker_ = new ColorPickerField(
        QString(), bannerColor_,
        [this](QColor c) {
            bannerGradientEnd_ = c;
            refresh();
        },
        [this] {
            bannerGradientEnd_.reset();
            refresh();
        },
        true, form);
    gradientPicker_->setObjectName(QStringLiteral("gradientEnd"));
    column->addWidget(gradientPicker_);

    // "NAME COLOR" and the accent star after it.
    column->addSpacing(12);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    nameHeading_ = new QLabel(form);
    nameHeading_->setProperty("muted", true);
    QFont headingFont = nameHeading_->font();
    headingFont.setPixelSize(11);
    headingFont.setBold(true);
    nameHeading_->setFont(headingFont);
    nameRow->addWidget(nameHeading_, 0, Qt::AlignVCenter);
    auto* star = new MaterialIcon(icons::star, 13, form);
    star->setObjectName(QStringLiteral("nameColorStar"));
    nameRow->addWidget(star, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    column->addSpacing(6);
    namePicker_ = new ColorPickerField(
        QString(), nameColor_,
        [this](QColor c) {
            nameColor_ = c;
            nameColorSet_ = true;
            refresh();
        },
        [this] {
            // The colour is kept, so choosing again starts from it.
            nameColorSet_ = false;
            refresh();
        },
        true, form);
    namePicker_->setObjectName(QStringLiteral("nameColor"));
    column->addWidget(namePicker_);
    premiumNote_ = new QWidget(form);
    premiumNote_->setObjectName(QStringLiteral("premiumNote"));
    premiumNote_->setAttribute(Qt::WA_StyledBackground);
    auto* noteLayout = new QHBoxLayout(premiumNote_);
    noteLayout->setContentsMargins(12, 10, 12, 10);
    premiumNoteText_ = new QLabel(premiumNote_);
    premiumNoteText_->setProperty("muted", true);
    premiumNoteText_->setWordWrap(true);
    QFont noteFont = premiumNoteText_->font();
    noteFont.setPixelSize(12);
    premiumNoteText_->setFont(noteFont);
    noteLayout->addWidget(premiumNoteText_);
    column->addWidget(premiumNote_);

    bioHeading_ = sectionLabel(column);
    bio_ = new QPlainTextEdit(form);
    bio_->setObjectName(QStringLiteral("bio"));
    bio_->setTabChangesFocus(true);
    bio_->setFixedHeight(bio_->fontMetrics().lineSpacing() * 4 + 20);
    column->addWidget(bio_);
    bioCounter_ = new QLabel(form);
    bioCounter_->setObjectName(QStringLiteral("bioCounter"));
    bioCounter_->setProperty("muted", true);
    bioCounter_->setAlignment(Qt::AlignRight);
    column->addWidget(bioCounter_);
    bioLimit_ = TypedLimit::apply(bio_, kBioMax);
    connect(bio_, &QPlainTextEdit::textChanged, this, changed);

    statusHeading_ = sectionLabel(column);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusEmojiButton_ = new QPushButton(form);
    statusEmojiButton_->setObjectName(QStringLiteral("statusEmoji"));
    statusEmojiButton_->setProperty("flat", true);
    statusEmojiButton_->setCursor(Qt::PointingHandCursor);
    connect(statusEmojiButton_, &QPushButton::clicked, this, [this] { detach(pickStatusEmoji()); });
    statusRow->addWidget(statusEmojiButton_);
    customStatus_ = new QLineEdit(form);
    customStatus_->setObjectName(QStringLiteral("customStatus"));
    TypedLimit::apply(customStatus_, kStatusMax);
    connect(customStatus_, &QLineEdit::textChanged, this, changed);
    statusRow->addWidget(customStatus_, 1);
    statusClear_ = new QToolButton(form);
    statusClear_->setObjectName(QStringLiteral("statusEmojiClear"));
    statusClear_->setAutoRaise(true);
    statusClear_->setCursor(Qt::PointingHandCursor);
    connect(statusClear_, &QToolButton::clicked, this, [this] {
        statusEmoji_.reset();
        refresh();
    });
    statusRow->addWidget(statusClear_);
    column->addLayout(statusRow);

    column->addSpacing(16);
    errorLine_ = profile_common::plainLabel({}, form);
    errorLine_->setObjectName(QStringLiteral("profileEditError"));
    errorLine_->setWordWrap(true);
    errorLine_->hide();
    column->addWidget(errorLine_);
    column->addSpacing(8);
    save_ = profile_common::iconButton(icons::done, Qt::white, false, 18, form);
    save_->setObjectName(QStringLiteral("saveProfile"));
    saveSpinner_ = new ButtonSpinner(save_, 16);
    connect(save_, &QPushButton::clicked, this, [this] { detach(_save()); });
    column->addWidget(save_);
    column->addStretch(1);
    return form;
}

QWidget* ProfileEditScreen::buildPreview() {
    auto* pane = pageWidget(nullptr);
    pane->setObjectName(QStringLiteral("profileEditPreview"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(kEditMargin, kEditMargin, kEditMargin, kEditMargin);
    column->setSpacing(8);
    previewHeading_ = new QLabel(pane);
    previewHeading_->setProperty("muted", true);
    QFont f = previewHeading_->font();
    f.setPixelSize(11);
    f.setBold(true);
    previewHeading_->setFont(f);
    column->addWidget(previewHeading_);
    auto* slot = new QWidget(pane);
    slot->setMaximumWidth(kPreviewCardMax);
    previewSlot_ = new QVBoxLayout(slot);
    previewSlot_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(slot);
    column->addStretch(1);
    return pane;
}

void ProfileEditScreen::arrange(bool wide) {
    if (wide == wide_) return;
    wide_ = wide;
    if (wide) {
        narrowColumn_->removeWidget(previewPane_);
        narrowColumn_->removeWidget(formScroll_);
        formScroll_->setMinimumHeight(0);
        formScroll_->setMaximumHeight(QWIDGETSIZE_MAX);
        formScroll_->setParent(editor_);
        static_cast<QHBoxLayout*>(editor_->layout())->insertWidget(0, formScroll_, 1);
        previewScroll_->setWidget(previewPane_);
        previewPane_->show();
        narrowScroll_->hide();
        formScroll_->show();
        previewScroll_->show();
    } else {
        previewScroll_->takeWidget();
        editor_->layout()->removeWidget(formScroll_);
        narrowColumn_->insertWidget(0, previewPane_);
        narrowColumn_->insertWidget(1, formScroll_);
        formScroll_->setFixedHeight(kNarrowFormHeight);
        previewScroll_->hide();
        narrowScroll_->show();
        previewPane_->show();
        formScroll_->show();
    }
}

bool ProfileEditScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::Resize) {
        arrange(editor_->width() > kWideAbove);
        fitNarrowPreview();
    }
    return LocalisedWidget::eventFilter(watched, event);
}

void ProfileEditScreen::fitNarrowPreview() {
    // In the one scrolling column the preview keeps the height its wrapped text needs at the column's width; the
    // column would otherwise squeeze it to a height worked out for unwrapped text and cut the bio.
    const int width = narrowScroll_->viewport()->width();
    previewPane_->setMinimumHeight(wide_ ? 0 : std::max(0, previewPane_->heightForWidth(width)));
}

void ProfileEditScreen::retranslate(const L& l) {
    header()->setTitle(l.profileEditTitle());
    failedLine_->setText(l.profileEditLoadFailed());
    previewHeading_->setText(l.profileEditLivePreview());
    displayNameHeading_->setText(l.profileEditDisplayName());
    pronounsHeading_->setText(l.profileEditPronouns());
    pronouns_->setPlaceholderText(l.profileEditPronounsHint());
    avatarHeading_->setText(l.profileEditAvatar());
    upload_->setText(l.profileEditUploadPhoto());
    removeEmoji_->setText(l.profileEditRemoveEmoji());
    avatarColorPicker_->setLabel(l.profileEditAvatarColor());
    avatarUrlHeading_->setText(l.profileEditAvatarUrl());
    avatarUrl_->setPlaceholderText(l.profileEditAvatarUrlHint());
    bannerHeading_->setText(l.profileEditBanner());
    bannerPicker_->setLabel(l.profileEditBannerColor());
    gradientPicker_->setLabel(l.profileEditGradientEnd());
    nameHeading_->setText(l.profileEditNameColorSection());
    namePicker_->setLabel(l.profileEditUsernameColor());
    premiumNoteText_->setText(l.profileEditNameColorPremium());
    bioHeading_->setText(l.profileEditAboutMe());
    bio_->setPlaceholderText(l.profileEditAboutMeHint());
    statusHeading_->setText(l.profileEditCustomStatus());
    customStatus_->setPlaceholderText(l.profileEditStatusHint());
    save_->setText(l.profileEditSave());
    displayName_->setAccessibleName(l.profileEditDisplayName());
    pronouns_->setAccessibleName(l.profileEditPronouns());
    avatarUrl_->setAccessibleName(l.profileEditAvatarUrl());
    bio_->setAccessibleName(l.profileEditAboutMe());
    customStatus_->setAccessibleName(l.profileEditCustomStatus());
    refresh();
}

AppUser ProfileEditScreen::_draft() const {
    const AppUser& me = *me_;
    std::optional<std::int64_t> nameColor;
    if (me.isPremium && nameColorSet_) nameColor = colorToDbInt(nameColor_);
    std::optional<std::int64_t> avatarColor;
    if (avatarColorSet_) avatarColor = colorToDbInt(avatarColor_);
    std::optional<std::int64_t> gradientEnd;
    if (bannerGradientEnd_) gradientEnd = colorToDbInt(*bannerGradientEnd_);
    return AppUser({
        .id = me.id,
        .username = me.username,
        .tag = me.tag,
        .displayName = trimmedOrNone(displayName_->text()),
        .pronouns = trimmedOrNone(pronouns_->text()),
        .avatarUrl = trimmedOrNone(avatarUrl_->text()),
        .avatarEmoji = avatarEmoji_,
        .avatarColor = avatarColor,
        .bannerColor = std::int64_t(colorToDbInt(bannerColor_)),
        .bannerGradientEnd = gradientEnd,
        .bio = trimmedOrNone(bio_->toPlainText()),
        .customStatus = trimmedOrNone(customStatus_->text()),
        .statusEmoji = statusEmoji_,
        .role = me.role,
        .isPremium = me.isPremium,
        .nameColor = nameColor,
        .createdAt = me.createdAt,
        .badges = me.badges,
        .status = me.status,
        .banned = false,
    });
}

void ProfileEditScreen::fill(const AppUser& user) {
    const QSignalBlocker b1(displayName_), b2(pronouns_), b3(bio_), b4(customStatus_), b5(avatarUrl_);
    displayName_->setText(user.displayName.value_or(QString()));
    displayName_->setPlaceholderText(user.username);
    pronouns_->setText(user.pronouns.value_or(QString()));
    bioLimit_->load(user.bio.value_or(QString()));
    customStatus_->setText(user.customStatus.value_or(QString()));
    avatarUrl_->setText(user.avatarUrl.value_or(QString()));
    avatarEmoji_ = user.avatarEmoji;
    statusEmoji_ = user.statusEmoji;
    if (user.avatarColor) {
        avatarColor_ = dbIntToColor(*user.avatarColor);
        avatarColorSet_ = true;
    }
    if (user.bannerColor) bannerColor_ = dbIntToColor(*user.bannerColor);
    if (user.bannerGradientEnd) bannerGradientEnd_ = dbIntToColor(*user.bannerGradientEnd);
    if (user.nameColor) {
        nameColor_ = dbIntToColor(*user.nameColor);
        nameColorSet_ = true;
    }
    settleAddress();
}

QCoro::Task<> ProfileEditScreen::_load() {
    QPointer self(this);
    auto request = context_.state.api.me();
    std::optional<AppUser> loaded;
    try {
        ApiResponse reply = co_await request;
        loaded = AppUser::fromJson(reply.body);
    } catch (...) {
        if (self) {
            loadFailed_ = true;
            pages_->setCurrentIndex(1);
        }
        co_return;
    }
    if (!self || !profile_common::onStack(this)) co_return;
    me_ = std::move(loaded);
    fill(*me_);
    // The colour pickers were built before the record came: they start over from its colours, their panels
    // included, and from then on follow only what is picked in them.
    avatarColorPicker_->restart(avatarColor_);
    bannerPicker_->restart(bannerColor_);
    gradientPicker_->restart(bannerGradientEnd_.value_or(bannerColor_), !bannerGradientEnd_);
    namePicker_->restart(nameColor_, !nameColorSet_);
    loading_ = false;
    pages_->setCurrentIndex(2);
    refresh();
}

void ProfileEditScreen::settleAddress() {
    addressSettle_->stop();
    std::optional<QString> picture = trimmedOrNone(avatarUrl_->text());
    // Only an address the image loader would fetch; an unfinished one is not asked for.
    if (picture && !isSavableAddress(*picture)) picture.reset();
    if (picture == shownPicture_) return;
    shownPicture_ = std::move(picture);
    refresh();
}

void ProfileEditScreen::setError(std::optional<QString> text) {
    error_ = std::move(text);
    errorLine_->setText(error_.value_or(QString()));
    errorLine_->setVisible(error_.has_value());
}

void ProfileEditScreen::refresh() {
    const L& l = texts();
    const ThemeTokens& t = context_.theme.tokens();
    const QColor accent = QColor::fromRgba(t.accent);
    const QColor onAccent = ThemeProvider::materialThemeFor(t).scheme.onPrimary;
    const QColor error = ThemeProvider::materialThemeFor(t).scheme.error;

    emoji_->setText(avatarEmoji_ ? l.profileEditEmojiChosen() + *avatarEmoji_ : l.profileEditEmoji());
    removeEmoji_->setVisible(avatarEmoji_.has_value());
    const QString statusFace = statusEmoji_ ? *statusEmoji_ : l.profileEditStatusEmojiPlaceholder();
    statusEmojiButton_->setText(statusFace);
    QFont faceFont = emoji_text::fontFor(statusFace, font());
    faceFont.setPixelSize(18);
    statusEmojiButton_->setFont(faceFont);
    statusClear_->setVisible(statusEmoji_.has_value());
    statusClear_->setIcon(MaterialIcon::icon(icons::close, QColor::fromRgba(t.textMuted), 16));
    bioCounter_->setText(QStringLiteral("%1/%2").arg(typed_limit::graphemes(bio_->toPlainText())).arg(kBioMax));
    errorLine_->setStyleSheet(QStringLiteral("color: %1;").arg(error.name()));
    premiumNote_->setStyleSheet(QStringLiteral("QWidget#premiumNote { background: %1; border-radius: %2px; }")
                                    .arg(QColor::fromRgba(t.background3).name(QColor::HexArgb))
                                    .arg(t.cornerRadius));
    if (auto* star = findChild<MaterialIcon*>(QStringLiteral("nameColorStar"))) star->setColor(accent);

    const bool premium = me_ && me_->isPremium;
    namePicker_->setVisible(premium);
    premiumNote_->setVisible(!premium);
    avatarColorPicker_->setValue(avatarColor_);
    bannerPicker_->setValue(bannerColor_);
    gradientPicker_->setValue(bannerGradientEnd_.value_or(bannerColor_), !bannerGradientEnd_);
    namePicker_->setValue(nameColor_, !nameColorSet_);

    uploadSpinner_->setIdleIcon(MaterialIcon::icon(icons::upload, onAccent, 18));
    uploadSpinner_->setBusy(uploading_);
    upload_->setEnabled(!uploading_);
    saveSpinner_->setIdleIcon(MaterialIcon::icon(icons::done, onAccent, 18));
    saveSpinner_->setBusy(saving_);
    // A save while an upload runs would send the address from before the upload and lose the new picture.
    save_->setEnabled(!saving_ && !uploading_);

    std::optional<std::int64_t> avatarColor;
    if (avatarColorSet_) avatarColor = colorToDbInt(avatarColor_);
    UserAvatar::Fields fields = avatar_->fields();
    fields.avatarUrl = shownPicture_;
    fields.avatarEmoji = avatarEmoji_;
    fields.avatarColor = avatarColor;
    fields.fallbackColor = accent;
    avatar_->setFields(std::move(fields));
    refreshPreview();
}

void ProfileEditScreen::refreshPreview() {
    if (!me_) return;
    AppUser draft = _draft();
    draft.avatarUrl = shownPicture_;
    auto* card = new ProfileCard(std::move(draft), context_.theme.tokens(), std::nullopt, {}, false);
    card->setObjectName(QStringLiteral("profileEditPreviewCard"));
    if (preview_) {
        // The layout hands back the old card's item, which is ours to delete.
        delete previewSlot_->replaceWidget(preview_, card);
        preview_->hide();
        preview_->deleteLater();
    } else {
        previewSlot_->addWidget(card);
    }
    card->show();
    preview_ = card;
    fitNarrowPreview();
}

QCoro::Task<> ProfileEditScreen::pickAvatarEmoji() {
    QPointer self(this);
    auto picking = showEmojiPicker(this);
    const std::optional<QString> chosen = co_await picking;
    if (!self || !chosen || !profile_common::onStack(this)) co_return;
    avatarEmoji_ = chosen;
    refresh();
}

QCoro::Task<> ProfileEditScreen::pickStatusEmoji() {
    QPointer self(this);
    auto picking = showEmojiPicker(this);
    const std::optional<QString> chosen = co_await picking;
    if (!self || !chosen || !profile_common::onStack(this)) co_return;
    statusEmoji_ = chosen;
    refresh();
}

QCoro::Task<> ProfileEditScreen::_pickAndUploadAvatar() {
    if (uploading_ || !me_) co_return;
    QPointer self(this);
    AppState& state = context_.state;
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
            setError(failedPrefix + l.profileEditFileTooLarge());
            refresh();
        }
        co_return;
    } catch (...) {
        co_return;
    }
    if (!file || !self || !profile_common::onStack(this)) co_return;
    uploading_ = true;
    refresh();
    try {
        auto uploaded = state.api.uploadAvatar(std::move(file->bytes), std::move(file->name));
        ApiResponse reply = co_await uploaded;
        AppUser after = AppUser::fromJson(reply.body);
        auto refreshed = state.refreshMe();
        co_await refreshed;
        if (self && profile_common::onStack(this)) {
            const QSignalBlocker block(avatarUrl_);
            avatarUrl_->setText(after.avatarUrl.value_or(QString()));
            avatarEmoji_.reset();
            settleAddress();
        }
    } catch (const std::exception& e) {
        if (self && profile_common::onStack(this)) setError(failedPrefix + failureText(e));
    }
    if (!self || !profile_common::onStack(this)) co_return;
    uploading_ = false;
    refresh();
}

QCoro::Task<> ProfileEditScreen::_save() {
    if (saving_ || uploading_ || !me_) co_return;
    QPointer self(this);
    AppState& state = context_.state;
    const L& l = texts();
    saving_ = true;
    setError(std::nullopt);
    refresh();
    const AppUser draft = _draft();
    if (draft.avatarUrl && !isSavableAddress(*draft.avatarUrl)) {
        setError(l.profileEditUrlInvalid());
        saving_ = false;
        refresh();
        co_return;
    }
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
    const QString saved = l.profileEditSaved(), failedPrefix = l.profileEditSaveFailed();
    try {
        auto sent = state.api.updateMe(std::move(body));
        co_await sent;
        auto refreshed = state.refreshMe();
        co_await refreshed;
    } catch (const std::exception& e) {
        if (!self || !profile_common::onStack(this)) co_return;
        setError(failedPrefix + failureText(e));
        saving_ = false;
        refresh();
        co_return;
    }
    if (!self || !profile_common::onStack(this)) co_return;
    saving_ = false;
    Navigator* nav = Navigator::of(this);
    BottomMessage::show(nav ? static_cast<QWidget*>(nav) : this, saved, BottomMessage::kDefaultDuration, state.clock());
    if (nav && nav->top() == this) nav->pop(true);
}
