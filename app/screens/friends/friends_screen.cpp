#include "screens/friends/friends_screen.h"

#include "core/async.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/sidebars/row_avatars.h"
#include "screens/sidebars/sidebar_actions.h"
#include "screens/sidebars/sidebar_style.h"
#include "screens/sidebars/status_line.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

constexpr char32_t kPersonRemove = 0xe7ff;  // "person_remove"
constexpr QRgb kGreen = 0xFF43A047;
constexpr QRgb kRed = 0xFFE53935;
constexpr int kAvatarSize = 36;

// A row whose tap does something (the friends' rows open the profile page).
class FriendRow : public QWidget {
public:
    explicit FriendRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("friendRow"));
        if (onTap_) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
    }

private:
    std::function<void()> onTap_;
};

class RowAvatar : public QWidget {
public:
    RowAvatar(AppUser user, QColor fallback, std::optional<PresenceStatus> presence, QColor ring, QWidget* parent)
        : QWidget(parent), user_(std::move(user)), fallback_(fallback), presence_(presence), ring_(ring) {
        setFixedSize(kAvatarSize, kAvatarSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        row_avatars::paintUser(&p, rect(), user_, fallback_, presence_, ring_);
    }

private:
    AppUser user_;
    QColor fallback_;
    std::optional<PresenceStatus> presence_;
    QColor ring_;
};

QToolButton* rowButton(const QString& objectName, char32_t icon, const QColor& colour, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(MaterialIcon::icon(icon, colour, 22));
    button->setIconSize({22, 22});
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; }"));
    return button;
}

}  // namespace

FriendsScreen::FriendsScreen(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      title_(new QLabel(this)),
      addBox_(new QWidget(this)),
      usernameField_(new QLineEdit(addBox_)),
      tagField_(new QLineEdit(addBox_)),
      sendButton_(new QPushButton(addBox_)),
      errorLine_(new QLabel(this)),
      sections_(new QWidget(this)),
      sectionsLayout_(new QVBoxLayout(sections_)) {
    setObjectName(QStringLiteral("FriendsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("friendsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("friendsPage"));
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    title_->setObjectName(QStringLiteral("friendsTitle"));
    title_->setParent(page);
    layout->addWidget(title_);

    addBox_->setObjectName(QStringLiteral("addBox"));
    addBox_->setAttribute(Qt::WA_StyledBackground);
    addBox_->setParent(page);
    auto* addRow = new QHBoxLayout(addBox_);
    addRow->setContentsMargins(12, 12, 12, 12);
    addRow->setSpacing(10);
    usernameField_->setObjectName(QStringLiteral("usernameField"));
    tagField_->setObjectName(QStringLiteral("tagField"));
    sendButton_->setObjectName(QStringLiteral("sendRequestButton"));
    // Only the button sends; Enter in a field must not press it.
    sendButton_->setAutoDefault(false);
    sendButton_->setDefault(false);
    addRow->addWidget(usernameField_, 3);
    addRow->addWidget(tagField_, 1);
    addRow->addWidget(sendButton_);
    layout->addWidget(addBox_);
    connect(sendButton_, &QPushButton::clicked, this, [this] { detach(_sendRequest()); });

    errorLine_->setObjectName(QStringLiteral("friendsError"));
    errorLine_->setParent(page);
    errorLine_->setWordWrap(true);
    errorLine_->hide();
    layout->addWidget(errorLine_);

    sections_->setParent(page);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    sectionsLayout_->setSpacing(4);
    layout->addWidget(sections_);
    layout->addStretch(1);

    connect(&context_.state, &ChangeNotifier::changed, this, &FriendsScreen::rebuild);
    connect(&context_.locale, &ChangeNotifier::changed, this, &FriendsScreen::retranslate);
    connect(&context_.theme, &ChangeNotifier::changed, this, &FriendsScreen::applyTheme);
    applyTheme();
    // A friend event while the screen was away may have changed the list.
    detach(context_.state.refreshFriends());
}

void FriendsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) retranslate();
}

void FriendsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    retranslate();
}

void FriendsScreen::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    using sidebar_style::css;
    setStyleSheet(
        QStringLiteral("#FriendsScreen, #friendsScroll, #friendsPage { background: %1; }"
                       "#addBox { background: %2; border-radius: %3px; }"
                       "#friendsTitle { color: %4; font-size: 22px; font-weight: bold; }"
                       "#friendsError { color: %5; }"
                       "QLabel[role=\"heading\"] { color: %6; font-size: 12px; font-weight: bold; padding-top: 14px; }"
                       "QLabel[role=\"rowTitle\"] { color: %4; font-size: 14px; }"
                       "QLabel[role=\"rowSubtitle\"] { color: %6; font-size: 12px; }")
            .arg(css(t.background2), css(t.background3))
            .arg(t.cornerRadius)
            .arg(css(t.textPrimary), css(QColor::fromRgba(kRed)), css(t.textMuted)));
    rebuild();
}

void FriendsScreen::retranslate() {
    const L* texts = L::of(this);
    if (!texts) return;
    title_->setText(texts->friendsTitle());
    usernameField_->setPlaceholderText(texts->friendsUsername());
    tagField_->setPlaceholderText(texts->friendsTag());
    sendButton_->setText(texts->friendsSendRequest());
    if (error_) error_ = texts->friendsSendFailed();
    rebuild();
}

void FriendsScreen::rebuild() {
    sendButton_->setEnabled(!sending_);
    errorLine_->setText(error_.value_or(QString()));
    errorLine_->setVisible(error_.has_value());

    const L* texts = L::of(this);
    if (!texts) return;
    while (QLayoutItem* item = sectionsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();  // a tap that led here may still be inside a row
        }
        delete item;
    }
    std::vector<const FriendEntry*> pending, sent, friends;
    for (const FriendEntry& entry : context_.state.friends) {
        if (entry.status == u"pending" && entry.direction == u"incoming") pending.push_back(&entry);
        else if (entry.status == u"pending" && entry.direction == u"outgoing") sent.push_back(&entry);
        else if (entry.status == u"accepted") friends.push_back(&entry);
    }
    if (!pending.empty()) addSection(Section::pending, texts->friendsPendingRequests(), pending);
    if (!sent.empty()) addSection(Section::sent, texts->friendsSent(), sent);
    addSection(Section::friends, texts->friendsAllFriends(qint64(friends.size())), friends);
}

void FriendsScreen::addSection(Section section, const QString& heading, const std::vector<const FriendEntry*>& entries) {
    auto* label = new QLabel(heading, sections_);
    label->setObjectName(section == Section::pending ? QStringLiteral("pendingHeading")
                         : section == Section::sent  ? QStringLiteral("sentHeading")
                                                     : QStringLiteral("friendsHeading"));
    label->setProperty("role", QStringLiteral("heading"));
    sectionsLayout_->addWidget(label);
    for (const FriendEntry* entry : entries) sectionsLayout_->addWidget(row(section, *entry));
}

QWidget* FriendsScreen::row(Section section, const FriendEntry& entry) {
    const ThemeTokens& t = context_.theme.tokens();
    const AppUser& user = entry.user;
    const QString userId = user.id;
    const QString friendshipId = entry.friendshipId;
    const L& texts = *L::of(this);

    std::function<void()> onTap;
    if (section == Section::friends) {
        onTap = [this, userId] {
            const auto& open = sidebar_actions::targets().openProfilePage;
            if (open) open(this, context_, userId);
        };
    }
    auto* row = new FriendRow(std::move(onTap), sections_);
    row->setProperty("userId", userId);
    row->setProperty("section", int(section));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(12);

    std::optional<PresenceStatus> presence;
    if (section == Section::friends) {
        auto found = context_.state.presence.find(userId);
        presence = found == context_.state.presence.end() ? user.status : found->second;
    }
    const QColor fallback = sidebar_style::color(section == Section::sent ? t.background3 : t.accent);
    layout->addWidget(new RowAvatar(user, fallback, presence, sidebar_style::color(t.background2), row));

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* title = new QLabel(user.shownName() + QStringLiteral("  ·  ") + user.username + u'#' + user.tag, row);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setProperty("role", QStringLiteral("rowTitle"));
    lines->addWidget(title);
    std::optional<QString> subtitle;
    switch (section) {
    case Section::pending: subtitle = texts.friendsWantsToAdd(); break;
    case Section::sent: subtitle = texts.friendsAwaitingResponse(); break;
    case Section::friends: subtitle = status_line::forFriends(user.customStatus, user.statusEmoji); break;
    }
    if (subtitle) {
        auto* line = new QLabel(*subtitle, row);
        line->setObjectName(QStringLiteral("rowSubtitle"));
        line->setProperty("role", QStringLiteral("rowSubtitle"));
        lines->addWidget(line);
    }
    layout->addLayout(lines, 1);

    const QColor muted = sidebar_style::color(t.textMuted);
    switch (section) {
    case Section::pending: {
        auto* acceptButton = rowButton(QStringLiteral("acceptButton"), icons::check, QColor::fromRgba(kGreen), row);
        auto* declineButton = rowButton(QStringLiteral("declineButton"), icons::close, QColor::fromRgba(kRed), row);
        connect(acceptButton, &QToolButton::clicked, this, [this, friendshipId] { detach(accept(friendshipId)); });
        connect(declineButton, &QToolButton::clicked, this, [this, friendshipId] { detach(remove(friendshipId)); });
        layout->addWidget(acceptButton);
        layout->addWidget(declineButton);
        break;
    }
    case Section::sent: {
        auto* withdraw = rowButton(QStringLiteral("withdrawButton"), icons::close, muted, row);
        connect(withdraw, &QToolButton::clicked, this, [this, friendshipId] { detach(remove(friendshipId)); });
        layout->addWidget(withdraw);
        break;
    }
    case Section::friends: {
        auto* send = rowButton(QStringLiteral("messageButton"), icons::chat, muted, row);
        send->setToolTip(texts.friendsSendMessage());
        auto* drop = rowButton(QStringLiteral("removeButton"), kPersonRemove, muted, row);
        drop->setToolTip(texts.friendsRemoveFriend());
        connect(send, &QToolButton::clicked, this, [this, userId] { detach(message(userId)); });
        connect(drop, &QToolButton::clicked, this, [this, friendshipId] { detach(remove(friendshipId)); });
        layout->addWidget(send);
        layout->addWidget(drop);
        break;
    }
    }
    return row;
}

QCoro::Task<> FriendsScreen::_sendRequest() {
    QPointer self(this);
    error_.reset();
    sending_ = true;
    rebuild();
    const QString username = usernameField_->text().trimmed();
    const QString tag = tagField_->text().trimmed();
    AppState& state = context_.state;
    bool failed = false;
    try {
        co_await state.api.sendFriendRequest(username, tag);
        if (!self) co_return;
        usernameField_->clear();
        tagField_->clear();
        co_await state.refreshFriends();
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        // A fixed text: what the service said is not for this line.
        if (const L* texts = L::of(this)) error_ = texts->friendsSendFailed();
    }
    sending_ = false;
    rebuild();
}

QCoro::Task<> FriendsScreen::accept(QString friendshipId) {
    AppState& state = context_.state;
    try {
        co_await state.api.acceptFriendRequest(friendshipId);
        co_await state.refreshFriends();
    } catch (const std::exception&) {
        // Nothing is shown; the list stays until a reload succeeds.
    }
}

QCoro::Task<> FriendsScreen::remove(QString friendshipId) {
    AppState& state = context_.state;
    try {
        co_await state.api.removeFriendship(friendshipId);
        co_await state.refreshFriends();
    } catch (const std::exception&) {
        // Nothing is shown; the entry stays until a reload succeeds.
    }
}

QCoro::Task<> FriendsScreen::message(QString userId) {
    QPointer self(this);
    try {
        ChannelModel channel = co_await context_.state.openOrCreateDm(userId);
        if (!self) co_return;
        const auto& open = sidebar_actions::targets().openChatPage;
        if (open) open(this, context_, channel);
    } catch (const std::exception&) {
        // No page after a failed open.
    }
}
