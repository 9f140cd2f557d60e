/*
 * Shows one server's channel list and keeps it in step with the app state, the locale and the
 * theme. Each of these, and each show event, leads to _onStateChanged, which rebuilds the list at
 * once unless a drag is running. The rebuild keeps rows by key in _rows and updates them rather
 * than recreating them. It also collects the drop targets: the root zone and one header per
 * category. The tiles' long-press gestures call _beginDrag, _moveDrag and _endDrag. A drop ends
 * with _moveChannel, whose server refresh reaches the list through the next rebuild.
 */
#include "screens/sidebars/channel_sidebar.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/home/dialogs/create_channel_dialog.h"
#include "screens/sidebars/channel_tile.h"
#include "screens/sidebars/row_avatars.h"
#include "screens/sidebars/sidebar_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/eliding_label.h"
#include "widgets/material_icon.h"
#include "widgets/network_image_cache.h"
#include "widgets/ui_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace {

// The drag copy's width in logical pixels. _beginDrag crops the grabbed tile to this width times
// the grab's device pixel ratio and fixes the label at this size.
constexpr int kDragCopyWidth = 220;

// A highlight that a hovering drag switches on: the fill of the root zone and of category headers.
class DropHighlight : public QWidget {
public:
    // The theme is held by reference, so it must outlive the highlight; colours and radius are
    // read at paint time, so a theme change shows on the next repaint.
    DropHighlight(ThemeProvider& theme, QWidget* parent) : QWidget(parent), _theme(theme) {}
    // Virtual so that RootDropZone can resize itself before the repaint is asked for.
    virtual void setHovered(bool hovered) {
        _hovered = hovered;
        update();
    }
    bool isHovered() const { return _hovered; }

protected:
    void paintEvent(QPaintEvent*) override {
        // When not hovered, nothing is painted and the widget stays see-through.
        if (!_hovered) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = _theme.tokens().cornerRadius;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), r, r);
        // The fill is the accent at 20% alpha in a rect rounded by the theme's corner radius.
        p.fillPath(shape, sidebar_style::withAlpha(_theme.tokens().accent, 0.2));
    }
    ThemeProvider& _theme;
    bool _hovered = false;
};

// An empty strip above the channels; dropping here takes a channel out of its category.
class RootDropZone : public DropHighlight {
public:
    RootDropZone(ThemeProvider& theme, QWidget* parent) : DropHighlight(theme, parent) {
        setObjectName(QStringLiteral("rootDropZone"));
        setFixedHeight(4);
    }
    void setHovered(bool hovered) override {
        // The strip grows from 4 to 28 px while a drag hovers it, so the drop spot is big enough
        // to see. The rows below shift down by 24 px while it is open.
        setFixedHeight(hovered ? 28 : 4);
        DropHighlight::setHovered(hovered);
    }
};

// A category row that is both a drop target and a collapse toggle; its add button starts channel
// creation inside this category.
class CategoryHeader : public DropHighlight {
public:
    CategoryHeader(const QString& categoryId, ThemeProvider& theme, std::function<void()> onToggle,
                   std::function<void()> onAdd, QWidget* parent)
        : DropHighlight(theme, parent), _categoryId(categoryId), _onToggle(std::move(onToggle)) {
        setObjectName(QStringLiteral("categoryHeader"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(30);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2, 6, 2, 0);
        row->setSpacing(2);
        _arrow = new MaterialIcon(icons::expandMore, 16, this);
        _arrow->setObjectName(QStringLiteral("categoryArrow"));
        row->addWidget(_arrow);
        _name = new ElidingLabel(this);
        _name->setObjectName(QStringLiteral("categoryName"));
        _name->setTextFormat(Qt::PlainText);
        row->addWidget(_name, 1);
        _add = new QToolButton(this);
        _add->setObjectName(QStringLiteral("categoryAdd"));
        _add->setAutoRaise(true);
        _add->setIconSize({16, 16});
        _add->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(_add, &QToolButton::clicked, this, [onAdd = std::move(onAdd)] { onAdd(); });
        row->addWidget(_add);
    }
    const QString& categoryId() const { return _categoryId; }

    // Brings the row to the category's newest name, the collapsed mark and the theme's colours.
    void set(const ChannelModel& category, bool collapsed) {
        // Names are shown upper-cased; setText runs only on a real change, so a rebuild does not
        // re-lay out unchanged headers.
        const QString name = category.name.toUpper();
        if (_name->text() != name) _name->setText(name);
        // _collapsed starts empty, so the first call always sets the arrow: chevron right when
        // collapsed, expand-more when open.
        if (!_collapsed || *_collapsed != collapsed) {
            _collapsed = collapsed;
            _arrow->setCodePoint(collapsed ? icons::chevronRight : icons::expandMore);
        }
        // _muted starts as an invalid QColor that compares unequal to any theme colour, so the
        // first call always styles the arrow, name and add icon. Later calls restyle only when the
        // muted colour changes.
        const QColor muted = argb(_theme.tokens().textMuted);
        if (muted != _muted) {
            _muted = muted;
            _arrow->setColor(muted);
            _name->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(hexArgb(muted)));
            _add->setIcon(MaterialIcon::icon(icons::add, muted, 16));
        }
    }

protected:
    // Accepting the press keeps the mouse grab on this header, so the matching release arrives
    // here and not at the list behind it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The toggle fires only when the left button is released inside the header, so pressing
        // and then sliding off cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _onToggle();
    }

private:
    QString _categoryId;
    std::function<void()> _onToggle;
    MaterialIcon* _arrow;
    QLabel* _name;
    QToolButton* _add;
    std::optional<bool> _collapsed;
    QColor _muted;
};

// A person in a voice channel, under the channel's tile.
class ParticipantLine : public QWidget {
public:
    // The 44 px left margin sets the participant deeper than the channel name, which a tile draws
    // from x 34.
    explicit ParticipantLine(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("voiceParticipant"));
        setFixedHeight(24);
        _row = new QHBoxLayout(this);
        _row->setContentsMargins(44, 0, 4, 0);
        _row->setSpacing(6);
        _circle = new QLabel(this);
        _circle->setFixedSize(18, 18);
        _circle->setAlignment(Qt::AlignCenter);
        _row->addWidget(_circle);
        _name = new ElidingLabel(this);
        _name->setObjectName(QStringLiteral("participantName"));
        _name->setTextFormat(Qt::PlainText);
        _row->addWidget(_name, 1);
    }

    void set(const VoiceParticipant& participant, const ThemeTokens& t) {
        // The line shows the user's handle built from username and tag; setText runs only when
        // that text differs.
        const QString name = display::handle(participant.username, participant.tag);
        if (_name->text() != name) _name->setText(name);
        const QColor muted = argb(t.textMuted);
        const QColor accent = argb(t.accent);
        // Icon and sheets are rebuilt only when the muted or accent colour changes. Both start
        // invalid, so the first call always builds them.
        if (muted != _muted || accent != _accent) {
            _muted = muted;
            _accent = accent;
            _circle->setPixmap(
                MaterialIcon::pixmap(icons::person, ThemeProvider::textOn(accent), 12, devicePixelRatioF()));
            // A 9 px radius on the 18 px label turns the accent background into a circle behind
            // the person icon.
            _circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px;").arg(hexArgb(accent)));
            _name->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(hexArgb(muted)));
            if (_mic) _mic->setColor(muted);
        }
        // The mic-off icon is created only while the participant is muted and deleted once they
        // are not, so at most one exists. It goes at the row's end, after the name.
        if (participant.muted && !_mic) {
            _mic = new MaterialIcon(icons::micOff, 14, this);
            _mic->setObjectName(QStringLiteral("participantMuted"));
            _mic->setColor(muted);
            _row->addWidget(_mic);
        } else if (!participant.muted && _mic) {
            delete _mic;
            _mic = nullptr;
        }
    }

private:
    QHBoxLayout* _row;
    QLabel* _circle;
    QLabel* _name;
    MaterialIcon* _mic = nullptr;
    QColor _muted;
    QColor _accent;
};

// The signed-in user's avatar in the user bar, with the presence of the user record.
class UserBarAvatar : public QWidget {
public:
    UserBarAvatar(AppContext& context, QWidget* parent) : QWidget(parent), _context(context) {
        // The avatar is painted into 32×32 at the origin; the extra pixel gives the status dot
        // room to overhang.
        setFixedSize(33, 33);  // the circle and the dot's overhang
        // Any image the shared cache finishes loading repaints the avatar, not only this user's,
        // so a late avatar picture still shows.
        connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // With no signed-in user the widget paints nothing.
        if (!_context.state.currentUser) return;
        QPainter p(this);
        const ThemeTokens& t = _context.theme.tokens();
        const AppUser& user = *_context.state.currentUser;
        // The status the user picked shows at once; the record keeps the one of the sign-in.
        const auto picked = _context.state.presence.find(user.id);
        // A status from the live presence map wins over the user record's status; the record's one
        // is used only when the map has no entry for this id.
        const PresenceStatus status = picked != _context.state.presence.end() ? picked->second : user.status;
        row_avatars::paintUser(&p, QRect(0, 0, 32, 32), user, argb(t.accent), status, argb(t.background3));
    }

private:
    AppContext& _context;
};

// Takes the list by value and returns it sorted by position. The stable sort keeps channels with
// equal positions in the order the server listed them.
std::vector<ChannelModel> sortedByPosition(std::vector<ChannelModel> channels) {
    std::stable_sort(channels.begin(), channels.end(),
                     [](const ChannelModel& a, const ChannelModel& b) { return a.position < b.position; });
    return channels;
}

QToolButton* iconButton(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize({20, 20});
    return button;
}

}  // namespace

// The user-bar children are given _userBar as parent in the initialiser list. This works because
// the class declares _userBar before them, and members are built in declaration order.
ChannelSidebar::ChannelSidebar(AppContext& context, ServerModel server, std::optional<ChannelModel> selectedChannel,
                               std::function<void(const ChannelModel&)> onSelectChannel, QWidget* parent)
    : QWidget(parent),
      _context(context),
      _server(std::move(server)),
      _selectedChannel(std::move(selectedChannel)),
      _onSelectChannel(std::move(onSelectChannel)),
      _name(new ElidingLabel(this)),
      _settingsButton(iconButton(QStringLiteral("serverSettingsButton"), this)),
      _addButton(iconButton(QStringLiteral("createChannelButton"), this)),
      _scroll(new QScrollArea(this)),
      _userBar(new QWidget(this)),
      _avatarSlot(new UserBarAvatar(context, _userBar)),
      _userName(new ElidingLabel(_userBar)),
      _userHandle(new ElidingLabel(_userBar)),
      _signOutButton(iconButton(QStringLiteral("signOutButton"), _userBar)) {
    setObjectName(QStringLiteral("ChannelSidebar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(48);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 6, 0);
    _name->setObjectName(QStringLiteral("serverName"));
    _name->setTextFormat(Qt::PlainText);
    _name->setMinimumWidth(0);
    // An ignored horizontal policy with a zero minimum width lets a long server name elide instead
    // of widening the sidebar.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(_name, 1);
    headerRow->addWidget(_settingsButton);
    headerRow->addWidget(_addButton);
    layout->addWidget(header);
    connect(_settingsButton, &QToolButton::clicked, this,
            [this] { callIfSet(_context.routes.openServerSettings, this, _context, _server); });
    // The empty parent means the create dialog opens with no category preselected.
    connect(_addButton, &QToolButton::clicked, this, [this] { detach(_createChannel(std::nullopt)); });

    _scroll->setObjectName(QStringLiteral("channelScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list widget is created without a parent; setWidget on the scroll area takes it over.
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("channelList"));
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(8, 4, 8, 8);
    _contentLayout->setSpacing(1);
    // The stretch is added before any row and keeps the rows packed at the top of the list.
    _contentLayout->addStretch(1);
    _scroll->setWidget(_content);
    layout->addWidget(_scroll, 1);

    _userBar->setObjectName(QStringLiteral("userBar"));
    _userBar->setAttribute(Qt::WA_StyledBackground);
    _userBar->setFixedHeight(52);
    auto* barRow = new QHBoxLayout(_userBar);
    barRow->setContentsMargins(10, 6, 6, 6);
    barRow->setSpacing(8);
    barRow->addWidget(_avatarSlot);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    _userName->setObjectName(QStringLiteral("userBarName"));
    _userHandle->setObjectName(QStringLiteral("userBarHandle"));
    for (QLabel* label : {_userName, _userHandle}) {
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(label);
    }
    barRow->addLayout(names, 1);
    barRow->addWidget(_signOutButton);
    layout->addWidget(_userBar);
    // Sign-out runs through the app state as a detached task; the user bar is cleared by the
    // resulting state change.
    connect(_signOutButton, &QToolButton::clicked, this, [this] { detach(_context.state.logout()); });

    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        // The user bar's avatar shows the own record and the own presence; the rows repaint themselves.
        const QString ownId = _context.state.currentUser ? _context.state.currentUser->id : QString();
        // The avatar repaints only when the own user record or the own presence changes, not on
        // every presence change of the server.
        if (c.any(Change::CurrentUser) || c.touches(Change::Presence, ownId)) _avatarSlot->update();
        // Only these kinds of change lead to a rebuild; other notifications of the state leave the
        // list untouched.
        if (c.any(ChangeFlags(Change::Servers) | Change::CurrentUser | Change::Presence | Change::VoiceStates |
                  Change::Unread | Change::Members))
            _onStateChanged();
    });
    // A locale change rebuilds the list because the tooltips are set during the rebuild.
    connect(&_context.locale, &ChangeNotifier::changed, this, &ChannelSidebar::_onStateChanged);
    connect(&_context.theme, &ChangeNotifier::changed, this, &ChannelSidebar::_applyTheme);
    // This first theme pass also calls _onStateChanged, which builds the initial rows.
    _applyTheme();
}

ChannelSidebar::~ChannelSidebar() {
    // The drag copy is a child of the window, not of this widget, so the sidebar deletes it
    // itself. The QPointer is null when the window was destroyed first, and deleting null does
    // nothing.
    delete _dragCopy;
}

void ChannelSidebar::setServer(ServerModel server) {
    _server = std::move(server);
    // Only the server is replaced; _rebuild then swaps in the state's newer copy of the same id if
    // one exists.
    _onStateChanged();
}

void ChannelSidebar::setSelectedChannel(std::optional<ChannelModel> channel) {
    _selectedChannel = std::move(channel);
    _onStateChanged();
}

void ChannelSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A locale change delivered to the widget itself triggers the same refresh as one from the
    // locale provider.
    if (event->type() == QEvent::LocaleChange) _onStateChanged();
}

void ChannelSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Changes made while the sidebar was hidden become visible when it is shown again.
    _onStateChanged();
}

void ChannelSidebar::_onStateChanged() {
    // Rows are not even updated while a drag runs: the dragged one holds the pointer and the targets stay put; the
    // drop brings everything up to date.
    if (_draggedId) {
        // The flag records that an update was skipped. _endDrag calls _rebuild in any case, so the
        // list catches up when the drag ends.
        _rebuildPending = true;
        return;
    }
    _rebuild();
}

void ChannelSidebar::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    // A step of the chat's own sliders (density, wallpaper) leaves the column as it is.
    if (_shownTokens && _shownTokens->sameOutsideChat(t)) return;
    _shownTokens = t;
    // Each new sheet polishes the column and its rows again: only the ones that changed are set (a step of the
    // corner radius changes none of them).
    setStyleSheetIfChanged(
        this, QStringLiteral("#ChannelSidebar { background: %1; } #channelScroll, #channelList { background: "
                             "transparent; } #userBar { background: %2; } QToolButton { border: none; }")
                  .arg(hexArgb(argb(t.background1)), hexArgb(argb(t.background3))));
    setStyleSheetIfChanged(
        _name, QStringLiteral("color: %1; font-weight: bold; font-size: 15px;").arg(hexArgb(argb(t.textPrimary))));
    setStyleSheetIfChanged(
        _userName, QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(hexArgb(argb(t.textPrimary))));
    setStyleSheetIfChanged(_userHandle, QStringLiteral("color: %1; font-size: 11px;").arg(hexArgb(argb(t.textMuted))));
    const QColor muted = argb(t.textMuted);
    MaterialIcon::setOn(_settingsButton, icons::settings, muted, 20);
    MaterialIcon::setOn(_addButton, icons::add, muted, 20);
    MaterialIcon::setOn(_signOutButton, icons::logout, muted, 20);
    // The tiles, the highlights and the avatar paint with the theme's colours and radius.
    update();
    _onStateChanged();
}

void ChannelSidebar::_refreshUserBar() {
    const std::optional<AppUser>& user = _context.state.currentUser;
    // Signed out, both labels are emptied and the avatar hidden, but the user bar itself stays in
    // place.
    const QString shown = user ? display::name(user->shownName()) : QString();
    const QString handle = user ? display::handle(user->username, user->tag) : QString();
    _userName->setText(shown);
    _userHandle->setText(handle);
    _avatarSlot->setVisible(user.has_value());
}

void ChannelSidebar::_rebuild() {
    // Clearing the flag here marks any update skipped during a drag as done, whichever way the
    // rebuild was reached.
    _rebuildPending = false;
    // The state's copy of the server is the newest: a move or a creation shows once the refreshed server is in.
    for (const ServerModel& s : _context.state.servers) {
        // If the state holds no server with this id, the copy handed in through the constructor or
        // setServer is shown unchanged.
        if (s.id == _server.id) {
            _server = s;
            break;
        }
    }
    const L* texts = L::of(this);
    // When no texts are found for this widget, the tooltips keep whatever they had before.
    if (texts) {
        _settingsButton->setToolTip(texts->sidebarServerSettings());
        _addButton->setToolTip(texts->sidebarCreateChannel());
        _signOutButton->setToolTip(texts->sidebarSignOut());
    }
    if (_name->text() != _server.name) _name->setText(_server.name);
    _refreshUserBar();

    // Rows are kept by id and only brought up to date, so a press, a hover or a drag inside one outlives any
    // notification; only rows whose channel went away (or was folded away) are removed. Tiles and headers are keyed
    // by channel id, participants by channel and user.
    _dropTargets.clear();
    // The root zone is created once and kept across rebuilds. As the first target, with no parent
    // id, it stands for taking a channel out of its category.
    if (!_rootZone) _rootZone = new RootDropZone(_context.theme, _content);
    _dropTargets.push_back({_rootZone, std::nullopt});

    const auto placeTile = [&](const ChannelModel& channel) {
        const bool selected = _selectedChannel && _selectedChannel->id == channel.id;
        // Only text channels can show as unread; voice channels never get the mark.
        const bool unread = channel.type == ChannelType::text && _context.state.isChannelUnread(channel.id);
        bool made = false;
        // A new tile gets its state through the constructor; an existing one is updated through
        // setState. The null check covers a key already held by a row of another type.
        ChannelTile* tile = _rows.take<ChannelTile>(channel.id, [&] {
            made = true;
            return _makeTile(channel, selected, unread);
        });
        if (tile && !made) tile->setState(channel, selected, unread);
        if (channel.type != ChannelType::voice) return;
        auto found = _context.state.voiceStatesByChannel.find(channel.id);
        if (found == _context.state.voiceStatesByChannel.end()) return;
        for (const VoiceParticipant& participant : found->second) {
            // The key joins channel id and user id with a newline, so one user in two voice
            // channels gets two rows. A key already taken in this pass is skipped.
            const QString key = channel.id + u'\n' + participant.userId;
            if (_rows.asked(key)) continue;
            _rows.take<ParticipantLine>(key, [this] { return new ParticipantLine(_content); })
                ->set(participant, _context.theme.tokens());
        }
    };

    // A channel whose category is gone is listed with the uncategorised ones rather than nowhere.
    QSet<QString> categoryIds;
    for (const ChannelModel& c : _server.channels) {
        if (c.type == ChannelType::category) categoryIds.insert(c.id);
    }
    std::vector<ChannelModel> loose, categories;
    // A channel goes to the loose list when it has no parent or its parent is not a category of
    // this server. For example, a channel pointing at a deleted category lands at the top instead
    // of vanishing.
    for (const ChannelModel& c : _server.channels) {
        if (c.type == ChannelType::category)
            categories.push_back(c);
        else if (!c.parentId || !categoryIds.contains(*c.parentId))
            loose.push_back(c);
    }
    // Order of the list: loose channels by position, then each category by position, each followed
    // by its own children by position.
    for (const ChannelModel& c : sortedByPosition(std::move(loose))) placeTile(c);
    for (const ChannelModel& category : sortedByPosition(std::move(categories))) {
        // A category id already taken in this pass is skipped, so duplicate categories produce one
        // header.
        if (_rows.asked(category.id)) continue;
        const bool collapsed = _collapsedCategories.contains(category.id);
        const QString id = category.id;
        // The callbacks capture the id by value, so they stay valid across rebuilds that reuse
        // this header.
        auto* header = _rows.take<CategoryHeader>(id, [&] {
            return new CategoryHeader(
                id, _context.theme, [this, id] { _toggleCategory(id); }, [this, id] { detach(_createChannel(id)); },
                _content);
        });
        if (!header) continue;  // the id is a channel's too
        header->set(category, collapsed);
        // Every header is a drop target, collapsed or not, so a channel can be dropped onto a
        // folded category.
        _dropTargets.push_back({header, category.id});
        // Children of a collapsed category, and their participants, are not asked for, so finish
        // drops their rows.
        if (collapsed) continue;
        std::vector<ChannelModel> children;
        for (const ChannelModel& c : _server.channels) {
            // The optional parent id compares equal only when it holds this category's id;
            // channels with no parent never match.
            if (c.parentId == category.id && c.type != ChannelType::category) children.push_back(c);
        }
        for (const ChannelModel& c : sortedByPosition(std::move(children))) placeTile(c);
    }

    // The rows no channel asked for are on their way out; a highlight on one of them goes with it.
    std::vector<QWidget*> wanted{_rootZone};
    for (QWidget* row : _rows.finish()) wanted.push_back(row);
    // The root zone always leads, followed by the rows in the order they were taken in this pass.
    placeInOrder(_contentLayout, wanted);
    // A hovered widget that is no longer among the drop targets is forgotten, so no stale pointer
    // is kept into a row being removed.
    if (_hovered && std::none_of(_dropTargets.begin(), _dropTargets.end(),
                                 [this](const DropTarget& target) { return target.widget == _hovered; }))
        _hovered = nullptr;
    // The cast holds because only drop targets (the root zone and category headers, both
    // DropHighlights) are ever stored in _hovered.
    if (_hovered) static_cast<DropHighlight*>(_hovered.data())->update();
    // A row that changed repaints itself: the list is painted again only when its rows came, went or moved, not for
    // every unread mark that a message in another channel raises.
    const bool sameRows = std::equal(wanted.begin(), wanted.end(), _placedRows.begin(), _placedRows.end(),
                                     [](QWidget* row, const QPointer<QWidget>& placed) { return row == placed; });
    if (!sameRows) {
        _placedRows.assign(wanted.begin(), wanted.end());
        _content->update();
    }
}

ChannelTile* ChannelSidebar::_makeTile(const ChannelModel& channel, bool selected, bool unread) {
    ChannelTile::Handlers handlers{
        .tap =
            [this](ChannelTile* tile) {
                // The tap reads the channel from the tile, so it reports the channel as of the
                // tile's latest setState, not as at creation.
                if (_onSelectChannel) _onSelectChannel(tile->channel());
            },
        .dragStart = [this](ChannelTile* tile, QPoint grab, QPoint global) { _beginDrag(tile, grab, global); },
        .dragMove = [this](QPoint global) { _moveDrag(global); },
        .dragEnd = [this](QPoint global) { _endDrag(global); },
    };
    return new ChannelTile(channel, selected, unread, _context.theme, _context.state.clock(), std::move(handlers),
                           _content);
}

void ChannelSidebar::_toggleCategory(const QString& categoryId) {
    // QSet::remove returns whether the id was there; if it was not, it is added. Each call
    // therefore flips the category between collapsed and open.
    if (!_collapsedCategories.remove(categoryId)) _collapsedCategories.insert(categoryId);
    _onStateChanged();
}

void ChannelSidebar::_beginDrag(ChannelTile* tile, QPoint grabOffset, QPoint globalPos) {
    // While _draggedId is set, _onStateChanged defers rebuilds, so the tiles and targets keep
    // their places during the drag.
    _draggedId = tile->channel().id;
    _grabOffset = grabOffset;
    const ThemeTokens& t = _context.theme.tokens();
    // Any copy left from an earlier drag is dropped first, so at most one copy exists.
    delete _dragCopy;
    // Parented to the top-level window so the copy can float over anything in it. Being
    // transparent for mouse events, it never takes the pointer's events.
    _dragCopy = new QLabel(window());
    _dragCopy->setObjectName(QStringLiteral("dragCopy"));
    _dragCopy->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPixmap look = tile->grab();
    static_cast<QLabel*>(_dragCopy.data())
        ->setPixmap(look.copy(0, 0, kDragCopyWidth * int(look.devicePixelRatio()), look.height()));
    _dragCopy->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(hexArgb(argb(t.background3))).arg(t.cornerRadius));
    _dragCopy->setFixedSize(kDragCopyWidth, tile->height());
    // The tile stays in place at 30% opacity, marking where the dragged channel came from.
    tile->setFaded(true);
    _dragCopy->show();
    _dragCopy->raise();
    // The copy is placed under the pointer at once instead of waiting for the first move.
    _moveDrag(globalPos);
}

void ChannelSidebar::_moveDrag(QPoint globalPos) {
    // Moves arriving after the copy is gone, that is after the drag ended, are ignored.
    if (!_dragCopy) return;
    // The copy keeps the spot where the tile was grabbed under the pointer. For example, grabbed
    // at (30, 10) with the pointer at (200, 300) in window coordinates, it is placed at (170,
    // 290).
    _dragCopy->move(_dragCopy->parentWidget()->mapFromGlobal(globalPos) - _grabOffset);
    const DropTarget* target = _targetAt(globalPos);
    _setHovered(target ? target->widget.data() : nullptr);
}

void ChannelSidebar::_endDrag(QPoint globalPos) {
    // The drop target is resolved before the drag state is cleared.
    const DropTarget* target = _targetAt(globalPos);
    const std::optional<QString> dragged = std::move(_draggedId);
    // Moving out of an optional leaves it engaged; the reset is what ends the drag for
    // _onStateChanged.
    _draggedId.reset();
    // The outer optional is empty when the drop hit no target, and then nothing moves. It holds an
    // empty inner value for the root zone, meaning "no category", or a category id for a header.
    std::optional<std::optional<QString>> parent;
    if (target) parent = target->parentId;
    _setHovered(nullptr);
    delete _dragCopy;
    _dragCopy = nullptr;
    if (dragged) {
        if (ChannelTile* tile = _rows.find<ChannelTile>(*dragged)) tile->setFaded(false);
    }
    // The rebuild catches up on every update skipped during the drag before the move request
    // starts.
    _rebuild();
    if (dragged && parent) detach(_moveChannel(*dragged, *parent));
}

const ChannelSidebar::DropTarget* ChannelSidebar::_targetAt(QPoint globalPos) const {
    for (const DropTarget& target : _dropTargets) {
        // A target whose widget was deleted shows as null and is skipped.
        QWidget* w = target.widget;
        // Targets are tried in list order and the first visible one under the pointer wins; hidden
        // targets never match.
        if (w && w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos))) return &target;
    }
    return nullptr;
}

void ChannelSidebar::_setHovered(QWidget* target) {
    // No highlight flips when the pointer stays over the same target.
    if (_hovered == target) return;
    if (auto* old = static_cast<DropHighlight*>(_hovered.data())) old->setHovered(false);
    _hovered = target;
    if (target) static_cast<DropHighlight*>(target)->setHovered(true);
}

QCoro::Task<> ChannelSidebar::_moveChannel(QString channelId, std::optional<QString> parentId) {
    const auto found = std::find_if(_server.channels.begin(), _server.channels.end(),
                                    [&](const ChannelModel& c) { return c.id == channelId; });
    // No request is made for an unknown channel, a category, or a drop onto the channel's own
    // parent. For example, an uncategorised channel dropped on the root zone compares empty to
    // empty and stays put.
    if (found == _server.channels.end() || found->type == ChannelType::category || found->parentId == parentId)
        co_return;
    // The server id and state are copied to locals because only they are used after the awaits.
    const QString serverId = _server.id;
    AppState& state = _context.state;
    try {
        co_await state.api.moveChannel(serverId, channelId, parentId);
        // The refreshed server reaches the list only through a later rebuild, which reads
        // state.servers.
        co_await state.refreshServers();
    } catch (const std::exception&) {
        // A refused move shows nothing and leaves the channels as they were.
    }
}

QCoro::Task<> ChannelSidebar::_createChannel(std::optional<QString> initialParentId) {
    // Only locals are used after the awaits: the state outlives the sidebar, and the refresh belongs to the request.
    std::vector<ChannelModel> categories;
    for (const ChannelModel& c : _server.channels) {
        // The dialog is offered this server's categories only, taken from the sidebar's current
        // copy of the server.
        if (c.type == ChannelType::category) categories.push_back(c);
    }
    const QString serverId = _server.id;
    AppState& state = _context.state;
    try {
        auto asked = callIfSet(_context.routes.createChannelDialog, this, _context, std::move(categories),
                               std::move(initialParentId));
        const std::optional<NewChannelRequest> choice = co_await std::move(asked);
        // An empty answer from the dialog means nothing is created and no request is sent.
        if (!choice) co_return;
        co_await state.api.createChannel(serverId, choice->name, choice->type, choice->parentId);
        co_await state.refreshServers();
    } catch (const std::exception&) {
        // A refused creation shows nothing; the service judged the name.
    }
}
