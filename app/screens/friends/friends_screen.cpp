/*
 * Shows the friends page: a form to send a request by user name and tag, an error line, and
 * sections built from the state's friends list. A state change touching friends, presence or the
 * current user, a theme change, a language change or a show ends in `_rebuild`. `_rebuild` sorts
 * the entries into incoming requests, sent requests and accepted friends, and reuses rows through
 * `_rows`, keyed by section and friendship. It then lays out the headings and rows in order. Each
 * action runs as a detached coroutine that calls the API and then reloads friends, and that
 * reload's notification rebuilds the page. `_sendRequest` also drives `_sending` and `_error`,
 * which `_rebuild` shows on the button and the error line.
 */
#include "screens/friends/friends_screen.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/sidebars/status_line.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/field_caption.h"
#include "widgets/keyed_rows.h"
#include "widgets/material_icon.h"
#include "widgets/user_avatar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Set both on the blank avatar a row starts with and on the fields `_updateRow` builds, because
// the radius is not among the fields compared there.
constexpr double kFriendAvatarRadius = 18;

// A row whose tap does something (the friends' rows open the profile page). It is kept while its friendship stays
// in the same section and brought up to date in place, so a press inside it outlives any notification.
class FriendRow : public QWidget {
public:
    explicit FriendRow(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("friendRow"));
        if (_onTap) setCursor(Qt::PointingHandCursor);
    }

    UserAvatar* avatar = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QVBoxLayout* lines = nullptr;
    // Starts as an invalid colour, so the first `_updateRow` always differs and draws the grey
    // icons.
    QColor muted;  // the colour its grey buttons were drawn in

protected:
    // Accepting the press makes this row the widget that receives the matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The tap runs only when the release is a left button still inside the row, so dragging
        // off cancels it.
        if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _onTap();
    }

private:
    std::function<void()> _onTap;
};

// Builds the flat 22 px icon buttons of every row, with the icon drawn once in the given colour.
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
      _context(context),
      _title(new QLabel(this)),
      _addBox(new QWidget(this)),
      _usernameField(new QLineEdit(_addBox)),
      _tagField(new QLineEdit(_addBox)),
      _sendButton(new QPushButton(_addBox)),
      _errorLine(new QLabel(this)),
      _sections(new QWidget(this)),
      _sectionsLayout(new QVBoxLayout(_sections)) {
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

    _title->setObjectName(QStringLiteral("friendsTitle"));
    // The labels and boxes were created as children of the screen in the initializer list; here
    // they move onto the scrolled page.
    _title->setParent(page);
    layout->addWidget(_title);

    _addBox->setObjectName(QStringLiteral("addBox"));
    _addBox->setAttribute(Qt::WA_StyledBackground);
    _addBox->setParent(page);
    auto* addRow = new QGridLayout(_addBox);
    addRow->setContentsMargins(12, 12, 12, 12);
    addRow->setHorizontalSpacing(10);
    addRow->setVerticalSpacing(6);
    _usernameField->setObjectName(QStringLiteral("usernameField"));
    _tagField->setObjectName(QStringLiteral("tagField"));
    _sendButton->setObjectName(QStringLiteral("sendRequestButton"));
    // Only the button sends; Enter in a field must not press it.
    _sendButton->setAutoDefault(false);
    _sendButton->setDefault(false);
    // Each caption is tied to its field; both texts are set in `_retranslate`.
    _usernameCaption = field_caption::make(_usernameField, _addBox);
    _tagCaption = field_caption::make(_tagField, _addBox);
    addRow->addWidget(_usernameCaption, 0, 0);
    addRow->addWidget(_tagCaption, 0, 1);
    addRow->addWidget(_usernameField, 1, 0);
    addRow->addWidget(_tagField, 1, 1);
    addRow->addWidget(_sendButton, 1, 2);
    // The user name column takes three shares of the width to the tag column's one; the button
    // column does not stretch.
    addRow->setColumnStretch(0, 3);
    addRow->setColumnStretch(1, 1);
    layout->addWidget(_addBox);
    // The request runs without being awaited; its progress comes back through `_sending` and
    // `_error`.
    connect(_sendButton, &QPushButton::clicked, this, [this] { detach(_sendRequest()); });

    _errorLine->setObjectName(QStringLiteral("friendsError"));
    _errorLine->setProperty("error", true);
    _errorLine->setParent(page);
    _errorLine->setWordWrap(true);
    _errorLine->hide();
    layout->addWidget(_errorLine);

    _sections->setParent(page);
    _sectionsLayout->setContentsMargins(0, 0, 0, 0);
    _sectionsLayout->setSpacing(4);
    layout->addWidget(_sections);
    layout->addStretch(1);

    // Any other kind of change leaves the page as it is.
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::Friends) | Change::Presence | Change::CurrentUser)) _rebuild();
    });
    connect(&_context.locale, &ChangeNotifier::changed, this, &FriendsScreen::_retranslate);
    connect(&_context.theme, &ChangeNotifier::changed, this, &FriendsScreen::_applyTheme);
    // This already calls `_rebuild`, which stops before building rows while no texts are
    // available.
    _applyTheme();
    // A friend event while the screen was away may have changed the list.
    detach(_context.state.refreshFriends());
}

void FriendsScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The base handler runs first; a locale change then reapplies the texts and rebuilds.
    if (event->type() == QEvent::LocaleChange) _retranslate();
}

void FriendsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every show reapplies the texts, which also rebuilds the sections.
    _retranslate();
}

void FriendsScreen::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    // The first `arg` fills %1 and %2, the second fills %3 with the radius, and the last fills %4
    // and %5, which appear twice.
    setStyleSheet(
        QStringLiteral("#FriendsScreen, #friendsScroll, #friendsPage { background: %1; }"
                       "#addBox { background: %2; border-radius: %3px; }"
                       "#friendsTitle { color: %4; font-size: 22px; font-weight: bold; }"
                       "QLabel[role=\"heading\"] { color: %5; font-size: 12px; font-weight: bold; padding-top: 14px; }"
                       "QLabel[role=\"rowTitle\"] { color: %4; font-size: 14px; }"
                       "QLabel[role=\"rowSubtitle\"] { color: %5; font-size: 12px; }")
            .arg(hexArgb(argb(t.background2)), hexArgb(argb(t.background3)))
            .arg(t.cornerRadius)
            .arg(hexArgb(argb(t.textPrimary)), hexArgb(argb(t.textMuted))));
    _rebuild();
}

void FriendsScreen::_retranslate() {
    const L* texts = L::of(this);
    // Without texts nothing is changed, neither labels nor sections.
    if (!texts) return;
    _title->setText(texts->friendsTitle());
    _usernameCaption->setText(texts->friendsUsername());
    _tagCaption->setText(texts->friendsTag());
    _sendButton->setText(texts->friendsSendRequest());
    // A shown error is replaced by the same fixed failure text in the new language; no error stays
    // no error.
    if (_error) _error = texts->friendsSendFailed();
    _rebuild();
}

void FriendsScreen::_rebuild() {
    // The button and error line are brought up to date even when no texts are available, before
    // the early return below.
    _sendButton->setEnabled(!_sending);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());

    const L* texts = L::of(this);
    if (!texts) return;
    std::vector<const FriendEntry*> pending, sent, friends;
    // Entries with any other status or direction appear in no section.
    for (const FriendEntry& entry : _context.state.friends) {
        if (entry.status == u"pending" && entry.direction == u"incoming")
            pending.push_back(&entry);
        else if (entry.status == u"pending" && entry.direction == u"outgoing")
            sent.push_back(&entry);
        else if (entry.status == u"accepted")
            friends.push_back(&entry);
    }
    std::vector<QWidget*> wanted;
    // Puts a section's heading and then its rows into `wanted` in display order, taking an
    // existing row for the key or building one.
    const auto place = [&](Section section, const QString& headingText,
                           const std::vector<const FriendEntry*>& entries) {
        QLabel* label = _heading(section);
        if (label->text() != headingText) label->setText(headingText);
        wanted.push_back(label);
        for (const FriendEntry* entry : entries) {
            // The section number is part of the key: a friendship with id `abc` in the friends
            // section is "2\nabc", so an accepted request gets a new row with the friends buttons
            // and a tap action instead of reusing its pending row.
            const QString key = QString::number(int(section)) + u'\n' + entry->friendshipId;
            // When `_rows` reports the key as already asked in this pass, the entry adds no row.
            if (_rows.asked(key)) continue;
            QWidget* row = _rows.take(key, [&] { return _makeRow(section, *entry); });
            // Both a reused and a freshly built row are updated, so a new row gets its avatar,
            // title and subtitle here.
            _updateRow(row, section, *entry);
            wanted.push_back(row);
        }
    };
    if (!pending.empty()) place(Section::pending, texts->friendsPendingRequests(), pending);
    if (!sent.empty()) place(Section::sent, texts->friendsSent(), sent);
    // The friends heading is always shown, with the count even when it is zero; the other two
    // appear only when their sections have entries.
    place(Section::friends, texts->friendsAllFriends(qint64(friends.size())), friends);

    _rows.finish();
    for (QLabel* label : _headings) {
        // Headings are kept in `_headings` for reuse and only hidden when their section is not
        // shown.
        if (label && std::find(wanted.begin(), wanted.end(), label) == wanted.end()) label->hide();
    }

    placeInOrder(_sectionsLayout, wanted);
}

QLabel* FriendsScreen::_heading(Section section) {
    // A reference into the array, so a heading created here is stored for later calls; the index
    // is the section's value, 0 to 2.
    QLabel*& label = _headings[std::size_t(section)];
    if (!label) {
        label = new QLabel(_sections);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(section == Section::pending ? QStringLiteral("pendingHeading")
                             : section == Section::sent  ? QStringLiteral("sentHeading")
                                                         : QStringLiteral("friendsHeading"));
        label->setProperty("role", QStringLiteral("heading"));
    }
    return label;
}

QWidget* FriendsScreen::_makeRow(Section section, const FriendEntry& entry) {
    const ThemeTokens& t = _context.theme.tokens();
    // Copied so the button lambdas keep their own ids rather than referring to the entry, which
    // lives in the state's list.
    const QString userId = entry.user.id;
    const QString friendshipId = entry.friendshipId;

    std::function<void()> onTap;
    if (section == Section::friends) {
        // Only friend rows open the profile page; request rows get no tap action and no pointer
        // cursor.
        onTap = [this, userId] { callIfSet(_context.routes.openProfilePage, this, _context, userId); };
    }
    auto* row = new FriendRow(std::move(onTap), _sections);
    row->setProperty("userId", userId);
    row->setProperty("section", int(section));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(12);

    // A blank avatar with the row's radius; the real fields are set by `_updateRow` right after
    // creation.
    UserAvatar::Fields blank;
    blank.radius = kFriendAvatarRadius;
    row->avatar = new UserAvatar(std::move(blank), row);
    row->avatar->setObjectName(QStringLiteral("rowAvatar"));
    layout->addWidget(row->avatar);

    row->lines = new QVBoxLayout;
    row->lines->setSpacing(1);
    row->title = new QLabel(row);
    row->title->setTextFormat(Qt::PlainText);
    row->title->setObjectName(QStringLiteral("rowTitle"));
    row->title->setProperty("role", QStringLiteral("rowTitle"));
    row->lines->addWidget(row->title);
    layout->addLayout(row->lines, 1);

    // Accept and decline are drawn in fixed and error colours here; only the three grey buttons
    // are recoloured later in `_updateRow`.
    const QColor muted = argb(t.textMuted);
    switch (section) {
        case Section::pending: {
            auto* acceptButton =
                rowButton(QStringLiteral("acceptButton"), icons::check, argb(fixed_palette::accept), row);
            auto* declineButton =
                rowButton(QStringLiteral("declineButton"), icons::close, _context.theme.colours().error, row);
            // Each lambda captures its id by value, so a click acts on this row's friendship even
            // after the list changes.
            connect(acceptButton, &QToolButton::clicked, this, [this, friendshipId] { detach(_accept(friendshipId)); });
            connect(declineButton, &QToolButton::clicked, this,
                    [this, friendshipId] { detach(_remove(friendshipId)); });
            layout->addWidget(acceptButton);
            layout->addWidget(declineButton);
            break;
        }
        case Section::sent: {
            auto* withdraw = rowButton(QStringLiteral("withdrawButton"), icons::close, muted, row);
            connect(withdraw, &QToolButton::clicked, this, [this, friendshipId] { detach(_remove(friendshipId)); });
            layout->addWidget(withdraw);
            break;
        }
        case Section::friends: {
            auto* send = rowButton(QStringLiteral("messageButton"), icons::chat, muted, row);
            auto* drop = rowButton(QStringLiteral("removeButton"), icons::personRemove, muted, row);
            connect(send, &QToolButton::clicked, this, [this, userId] { detach(_message(userId)); });
            connect(drop, &QToolButton::clicked, this, [this, friendshipId] { detach(_remove(friendshipId)); });
            layout->addWidget(send);
            layout->addWidget(drop);
            break;
        }
    }
    return row;
}

void FriendsScreen::_updateRow(QWidget* widget, Section section, const FriendEntry& entry) {
    // The static cast holds because every row in `_rows` is built by `_makeRow` as a FriendRow.
    auto* row = static_cast<FriendRow*>(widget);
    const ThemeTokens& t = _context.theme.tokens();
    const AppUser& user = entry.user;
    // `_rebuild` calls this only after `L::of` returned texts, so the dereference has a value.
    const L& texts = *L::of(this);

    // Presence is shown for friends only; the state's presence map wins over the status carried in
    // the user.
    std::optional<PresenceStatus> presence;
    if (section == Section::friends) {
        auto found = _context.state.presence.find(user.id);
        presence = found == _context.state.presence.end() ? user.status : found->second;
    }
    // Sent requests fall back to the third background colour, other rows to the accent.
    const QColor fallback = argb(section == Section::sent ? t.background3 : t.accent);
    UserAvatar::Fields fields = UserAvatar::fromUser(user, fallback, kFriendAvatarRadius,
                                                     {.presence = presence, .presenceRingColor = argb(t.background2)});
    const UserAvatar::Fields& old = row->avatar->fields();
    // Fields are replaced only when a compared value differs, so a notification that changes
    // nothing leaves the avatar untouched.
    if (old.avatarUrl != fields.avatarUrl || old.avatarEmoji != fields.avatarEmoji ||
        old.avatarColor != fields.avatarColor || old.fallbackColor != fields.fallbackColor ||
        old.presence != fields.presence || old.presenceRingColor != fields.presenceRingColor)
        row->avatar->setFields(std::move(fields));

    // The shown name, a spaced middle dot, then the user name and tag handle.
    const QString title =
        display::name(user.shownName()) + QStringLiteral("  ·  ") + display::handle(user.username, user.tag);
    if (row->title->text() != title) row->title->setText(title);

    std::optional<QString> subtitle;
    switch (section) {
        case Section::pending:
            subtitle = texts.friendsWantsToAdd();
            break;
        case Section::sent:
            subtitle = texts.friendsAwaitingResponse();
            break;
        case Section::friends:
            subtitle = status_line::forFriends(user.customStatus, user.statusEmoji);
            break;
    }
    // The subtitle label is created on first need and deleted when a friend has no status line, so
    // the title alone remains.
    if (subtitle && !row->subtitle) {
        row->subtitle = new QLabel(row);
        row->subtitle->setTextFormat(Qt::PlainText);
        row->subtitle->setObjectName(QStringLiteral("rowSubtitle"));
        row->subtitle->setProperty("role", QStringLiteral("rowSubtitle"));
        row->lines->addWidget(row->subtitle);
    } else if (!subtitle && row->subtitle) {
        delete row->subtitle;
        row->subtitle = nullptr;
    }
    if (subtitle && row->subtitle->text() != *subtitle) row->subtitle->setText(*subtitle);

    const QColor muted = argb(t.textMuted);
    // Compared with the colour stored on the row, so the grey icons are redrawn only after a theme
    // change alters the muted colour.
    if (row->muted != muted) {
        row->muted = muted;
        if (auto* b = row->findChild<QToolButton*>(QStringLiteral("withdrawButton")))
            b->setIcon(MaterialIcon::icon(icons::close, muted, 22));
        if (auto* b = row->findChild<QToolButton*>(QStringLiteral("messageButton")))
            b->setIcon(MaterialIcon::icon(icons::chat, muted, 22));
        if (auto* b = row->findChild<QToolButton*>(QStringLiteral("removeButton")))
            b->setIcon(MaterialIcon::icon(icons::personRemove, muted, 22));
    }
    // Tooltips are set on every update, so a change of language reaches them; request buttons get
    // none.
    if (section == Section::friends) {
        if (auto* send = row->findChild<QToolButton*>(QStringLiteral("messageButton")))
            send->setToolTip(texts.friendsSendMessage());
        if (auto* drop = row->findChild<QToolButton*>(QStringLiteral("removeButton")))
            drop->setToolTip(texts.friendsRemoveFriend());
    }
}

QCoro::Task<> FriendsScreen::_sendRequest() {
    // The screen may be destroyed while the request or the reload is awaited; `self` tells whether
    // it still exists.
    QPointer self(this);
    _error.reset();
    // The rebuild shows the button disabled and the error line hidden for the whole request.
    _sending = true;
    _rebuild();
    // Surrounding spaces are trimmed before sending; empty fields are sent as they are.
    const QString username = _usernameField->text().trimmed();
    const QString tag = _tagField->text().trimmed();
    AppState& state = _context.state;
    bool failed = false;
    try {
        co_await state.api.sendFriendRequest(username, tag);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!failed) {
        // The fields are cleared only while the screen exists; the reload below still runs through
        // the state reference taken before the await.
        if (self) {
            _usernameField->clear();
            _tagField->clear();
        }
        try {
            co_await state.refreshFriends();
        } catch (const std::exception&) {
            // The request went through; a failed reload is caught up by the next one and says nothing here.
        }
    }
    // After the screen is gone nothing of it is touched, not even `_sending`.
    if (!self) co_return;
    if (failed) {
        // A fixed text: what the service said is not for this line.
        if (const L* texts = L::of(this)) _error = texts->friendsSendFailed();
    }
    // `_sending` is cleared after success and failure alike, so the button comes back in both
    // cases.
    _sending = false;
    _rebuild();
}

QCoro::Task<> FriendsScreen::_accept(QString friendshipId) {
    AppState& state = _context.state;
    try {
        co_await state.api.acceptFriendRequest(friendshipId);
        // The reload runs only after the accept succeeded; a failure of either is caught below.
        co_await state.refreshFriends();
    } catch (const std::exception&) {
        // Nothing is shown; the list stays until a reload succeeds.
    }
}

QCoro::Task<> FriendsScreen::_remove(QString friendshipId) {
    AppState& state = _context.state;
    try {
        co_await state.api.removeFriendship(friendshipId);
        // The reload runs only after the removal succeeded; decline, withdraw and remove all come
        // here.
        co_await state.refreshFriends();
    } catch (const std::exception&) {
        // Nothing is shown; the entry stays until a reload succeeds.
    }
}

QCoro::Task<> FriendsScreen::_message(QString userId) {
    QPointer self(this);
    try {
        ChannelModel channel = co_await _context.state.openOrCreateDm(userId);
        // The chat page opens only while the screen still exists.
        if (!self) co_return;
        callIfSet(_context.routes.openChatPage, this, _context, channel);
    } catch (const std::exception&) {
        // No page after a failed open.
    }
}
