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
#include "widgets/material_icon.h"
#include "widgets/network_image_cache.h"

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

constexpr int kDragCopyWidth = 220;

// A highlight that a hovering drag switches on: the fill of the root zone and of category headers.
class DropHighlight : public QWidget {
public:
    DropHighlight(ThemeProvider& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}
    virtual void setHovered(bool hovered) {
        hovered_ = hovered;
        update();
    }
    bool isHovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hovered_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = theme_.tokens().cornerRadius;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), r, r);
        p.fillPath(shape, sidebar_style::withAlpha(theme_.tokens().accent, 0.2));
    }
    ThemeProvider& theme_;
    bool hovered_ = false;
};

// An empty strip above the channels; dropping here takes a channel out of its category.
class RootDropZone : public DropHighlight {
public:
    RootDropZone(ThemeProvider& theme, QWidget* parent) : DropHighlight(theme, parent) {
        setObjectName(QStringLiteral("rootDropZone"));
        setFixedHeight(4);
    }
    void setHovered(bool hovered) override {
        setFixedHeight(hovered ? 28 : 4);
        DropHighlight::setHovered(hovered);
    }
};

class CategoryHeader : public DropHighlight {
public:
    CategoryHeader(const QString& categoryId, ThemeProvider& theme, std::function<void()> onToggle,
                   std::function<void()> onAdd, QWidget* parent)
        : DropHighlight(theme, parent), categoryId_(categoryId), onToggle_(std::move(onToggle)) {
        setObjectName(QStringLiteral("categoryHeader"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(30);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2, 6, 2, 0);
        row->setSpacing(2);
        arrow_ = new MaterialIcon(icons::expandMore, 16, this);
        arrow_->setObjectName(QStringLiteral("categoryArrow"));
        row->addWidget(arrow_);
        name_ = new QLabel(this);
        name_->setObjectName(QStringLiteral("categoryName"));
        name_->setTextFormat(Qt::PlainText);
        row->addWidget(name_, 1);
        add_ = new QToolButton(this);
        add_->setObjectName(QStringLiteral("categoryAdd"));
        add_->setAutoRaise(true);
        add_->setIconSize({16, 16});
        add_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(add_, &QToolButton::clicked, this, [onAdd = std::move(onAdd)] { onAdd(); });
        row->addWidget(add_);
    }
    const QString& categoryId() const { return categoryId_; }

    // Brings the row to the category's newest name, the collapsed mark and the theme's colours.
    void set(const ChannelModel& category, bool collapsed) {
        const QString name = category.name.toUpper();
        if (name_->text() != name) name_->setText(name);
        if (!collapsed_ || *collapsed_ != collapsed) {
            collapsed_ = collapsed;
            arrow_->setCodePoint(collapsed ? icons::chevronRight : icons::expandMore);
        }
        const QColor muted = sidebar_style::color(theme_.tokens().textMuted);
        if (muted != muted_) {
            muted_ = muted;
            arrow_->setColor(muted);
            name_->setStyleSheet(
                QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(sidebar_style::css(muted)));
            add_->setIcon(MaterialIcon::icon(icons::add, muted, 16));
        }
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onToggle_();
    }

private:
    QString categoryId_;
    std::function<void()> onToggle_;
    MaterialIcon* arrow_;
    QLabel* name_;
    QToolButton* add_;
    std::optional<bool> collapsed_;
    QColor muted_;
};

// A person in a voice channel, under the channel's tile.
class ParticipantLine : public QWidget {
public:
    explicit ParticipantLine(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("voiceParticipant"));
        setFixedHeight(24);
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(44, 0, 4, 0);
        row_->setSpacing(6);
        circle_ = new QLabel(this);
        circle_->setFixedSize(18, 18);
        circle_->setAlignment(Qt::AlignCenter);
        row_->addWidget(circle_);
        name_ = new QLabel(this);
        name_->setObjectName(QStringLiteral("participantName"));
        name_->setTextFormat(Qt::PlainText);
        row_->addWidget(name_, 1);
    }

    void set(const VoiceParticipant& participant, const ThemeTokens& t) {
        const QString name = display::handle(participant.username, participant.tag);
        if (name_->text() != name) name_->setText(name);
        const QColor muted = sidebar_style::color(t.textMuted);
        const QColor accent = sidebar_style::color(t.accent);
        if (muted != muted_ || accent != accent_) {
            muted_ = muted;
            accent_ = accent;
            circle_->setPixmap(MaterialIcon::pixmap(icons::person, Qt::white, 12, devicePixelRatioF()));
            circle_->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 9px;").arg(sidebar_style::css(accent)));
            name_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(sidebar_style::css(muted)));
            if (mic_) mic_->setColor(muted);
        }
        if (participant.muted && !mic_) {
            mic_ = new MaterialIcon(icons::micOff, 14, this);
            mic_->setObjectName(QStringLiteral("participantMuted"));
            mic_->setColor(muted);
            row_->addWidget(mic_);
        } else if (!participant.muted && mic_) {
            delete mic_;
            mic_ = nullptr;
        }
    }

private:
    QHBoxLayout* row_;
    QLabel* circle_;
    QLabel* name_;
    MaterialIcon* mic_ = nullptr;
    QColor muted_;
    QColor accent_;
};

// One line of text with an ellipsis where it does not fit; text() keeps the whole text.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        style()->drawItemText(&p, r, int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, r.width()), foregroundRole());
    }
};

// The signed-in user's avatar in the user bar, with the presence of the user record.
class UserBarAvatar : public QWidget {
public:
    UserBarAvatar(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
        setFixedSize(33, 33);  // the circle and the dot's overhang
        connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!context_.state.currentUser) return;
        QPainter p(this);
        const ThemeTokens& t = context_.theme.tokens();
        const AppUser& user = *context_.state.currentUser;
        // The status the user picked shows at once; the record keeps the one of the sign-in.
        const auto picked = context_.state.presence.find(user.id);
        const PresenceStatus status = picked != context_.state.presence.end() ? picked->second : user.status;
        row_avatars::paintUser(&p, QRect(0, 0, 32, 32), user, sidebar_style::color(t.accent), status,
                               sidebar_style::color(t.background3));
    }

private:
    AppContext& context_;
};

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

ChannelSidebar::ChannelSidebar(AppContext& context, ServerModel server, std::optional<ChannelModel> selectedChannel,
                               std::function<void(const ChannelModel&)> onSelectChannel, QWidget* parent)
    : QWidget(parent),
      context_(context),
      server_(std::move(server)),
      selectedChannel_(std::move(selectedChannel)),
      onSelectChannel_(std::move(onSelectChannel)),
      name_(new ElidingLabel(this)),
      settingsButton_(iconButton(QStringLiteral("serverSettingsButton"), this)),
      addButton_(iconButton(QStringLiteral("createChannelButton"), this)),
      scroll_(new QScrollArea(this)),
      userBar_(new QWidget(this)),
      avatarSlot_(new UserBarAvatar(context, userBar_)),
      userName_(new ElidingLabel(userBar_)),
      userHandle_(new ElidingLabel(userBar_)),
      signOutButton_(iconButton(QStringLiteral("signOutButton"), userBar_)) {
    setObjectName(QStringLiteral("ChannelSidebar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(48);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 6, 0);
    name_->setObjectName(QStringLiteral("serverName"));
    name_->setTextFormat(Qt::PlainText);
    name_->setMinimumWidth(0);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(name_, 1);
    headerRow->addWidget(settingsButton_);
    headerRow->addWidget(addButton_);
    layout->addWidget(header);
    connect(settingsButton_, &QToolButton::clicked, this, [this] {
        const auto& open = context_.routes.openServerSettings;
        if (open) open(this, context_, server_);
    });
    connect(addButton_, &QToolButton::clicked, this, [this] { detach(_createChannel(std::nullopt)); });

    scroll_->setObjectName(QStringLiteral("channelScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("channelList"));
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(8, 4, 8, 8);
    contentLayout_->setSpacing(1);
    contentLayout_->addStretch(1);
    scroll_->setWidget(content_);
    layout->addWidget(scroll_, 1);

    userBar_->setObjectName(QStringLiteral("userBar"));
    userBar_->setAttribute(Qt::WA_StyledBackground);
    userBar_->setFixedHeight(52);
    auto* barRow = new QHBoxLayout(userBar_);
    barRow->setContentsMargins(10, 6, 6, 6);
    barRow->setSpacing(8);
    barRow->addWidget(avatarSlot_);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    userName_->setObjectName(QStringLiteral("userBarName"));
    userHandle_->setObjectName(QStringLiteral("userBarHandle"));
    for (QLabel* label : {userName_, userHandle_}) {
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(label);
    }
    barRow->addLayout(names, 1);
    barRow->addWidget(signOutButton_);
    layout->addWidget(userBar_);
    connect(signOutButton_, &QToolButton::clicked, this, [this] { detach(context_.state.logout()); });

    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::Servers) | Change::CurrentUser | Change::Presence | Change::VoiceStates |
                  Change::Unread | Change::Members))
            onStateChanged();
    });
    connect(&context_.locale, &ChangeNotifier::changed, this, &ChannelSidebar::onStateChanged);
    connect(&context_.theme, &ChangeNotifier::changed, this, &ChannelSidebar::applyTheme);
    applyTheme();
}

ChannelSidebar::~ChannelSidebar() {
    delete dragCopy_;
}

void ChannelSidebar::setServer(ServerModel server) {
    server_ = std::move(server);
    onStateChanged();
}

void ChannelSidebar::setSelectedChannel(std::optional<ChannelModel> channel) {
    selectedChannel_ = std::move(channel);
    onStateChanged();
}

void ChannelSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) onStateChanged();
}

void ChannelSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    onStateChanged();
}

void ChannelSidebar::onStateChanged() {
    // Rows are not even updated while a drag runs: the dragged one holds the pointer and the targets stay put; the
    // drop brings everything up to date.
    if (draggedId_) {
        rebuildPending_ = true;
        return;
    }
    rebuild();
}

void ChannelSidebar::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    using sidebar_style::css;
    setStyleSheet(QStringLiteral("#ChannelSidebar { background: %1; } #channelScroll, #channelList { background: "
                                 "transparent; } #userBar { background: %2; } QToolButton { border: none; }")
                      .arg(css(t.background1), css(t.background3)));
    name_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 15px;").arg(css(t.textPrimary)));
    userName_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(css(t.textPrimary)));
    userHandle_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(t.textMuted)));
    const QColor muted = sidebar_style::color(t.textMuted);
    settingsButton_->setIcon(MaterialIcon::icon(icons::settings, muted, 20));
    addButton_->setIcon(MaterialIcon::icon(icons::add, muted, 20));
    signOutButton_->setIcon(MaterialIcon::icon(icons::logout, muted, 20));
    avatarSlot_->update();
    onStateChanged();
}

void ChannelSidebar::refreshUserBar() {
    const std::optional<AppUser>& user = context_.state.currentUser;
    const QString shown = user ? display::name(user->shownName()) : QString();
    const QString handle = user ? display::handle(user->username, user->tag) : QString();
    userName_->setText(shown);
    userHandle_->setText(handle);
    avatarSlot_->setVisible(user.has_value());
    avatarSlot_->update();
}

void ChannelSidebar::rebuild() {
    rebuildPending_ = false;
    // The state's copy of the server is the newest: a move or a creation shows once the refreshed server is in.
    for (const ServerModel& s : context_.state.servers) {
        if (s.id == server_.id) {
            server_ = s;
            break;
        }
    }
    const L* texts = L::of(this);
    if (texts) {
        settingsButton_->setToolTip(texts->sidebarServerSettings());
        addButton_->setToolTip(texts->sidebarCreateChannel());
    }
    if (name_->text() != server_.name) name_->setText(server_.name);
    refreshUserBar();

    // Rows are kept by id and only brought up to date, so a press, a hover or a drag inside one outlives any
    // notification; only rows whose channel went away (or was folded away) are removed. Tiles and headers are keyed
    // by channel id, participants by channel and user.
    dropTargets_.clear();
    if (!rootZone_) rootZone_ = new RootDropZone(context_.theme, content_);
    dropTargets_.push_back({rootZone_, std::nullopt});

    const auto placeTile = [&](const ChannelModel& channel) {
        const bool selected = selectedChannel_ && selectedChannel_->id == channel.id;
        const bool unread = channel.type == ChannelType::text && context_.state.isChannelUnread(channel.id);
        bool made = false;
        ChannelTile* tile = rows_.take<ChannelTile>(channel.id, [&] {
            made = true;
            return makeTile(channel, selected, unread);
        });
        if (tile && !made) tile->setState(channel, selected, unread);
        if (channel.type != ChannelType::voice) return;
        auto found = context_.state.voiceStatesByChannel.find(channel.id);
        if (found == context_.state.voiceStatesByChannel.end()) return;
        for (const VoiceParticipant& participant : found->second) {
            const QString key = channel.id + u'\n' + participant.userId;
            if (rows_.asked(key)) continue;
            rows_.take<ParticipantLine>(key, [this] { return new ParticipantLine(content_); })
                ->set(participant, context_.theme.tokens());
        }
    };

    // A channel whose category is gone is listed with the uncategorised ones rather than nowhere.
    QSet<QString> categoryIds;
    for (const ChannelModel& c : server_.channels) {
        if (c.type == ChannelType::category) categoryIds.insert(c.id);
    }
    std::vector<ChannelModel> loose, categories;
    for (const ChannelModel& c : server_.channels) {
        if (c.type == ChannelType::category)
            categories.push_back(c);
        else if (!c.parentId || !categoryIds.contains(*c.parentId))
            loose.push_back(c);
    }
    for (const ChannelModel& c : sortedByPosition(std::move(loose))) placeTile(c);
    for (const ChannelModel& category : sortedByPosition(std::move(categories))) {
        if (rows_.asked(category.id)) continue;
        const bool collapsed = collapsedCategories_.contains(category.id);
        const QString id = category.id;
        auto* header = rows_.take<CategoryHeader>(id, [&] {
            return new CategoryHeader(
                id, context_.theme, [this, id] { toggleCategory(id); }, [this, id] { detach(_createChannel(id)); },
                content_);
        });
        if (!header) continue;  // the id is a channel's too
        header->set(category, collapsed);
        dropTargets_.push_back({header, category.id});
        if (collapsed) continue;
        std::vector<ChannelModel> children;
        for (const ChannelModel& c : server_.channels) {
            if (c.parentId == category.id && c.type != ChannelType::category) children.push_back(c);
        }
        for (const ChannelModel& c : sortedByPosition(std::move(children))) placeTile(c);
    }

    // The rows no channel asked for are on their way out; a highlight on one of them goes with it.
    std::vector<QWidget*> wanted{rootZone_};
    for (QWidget* row : rows_.finish()) wanted.push_back(row);
    placeInOrder(contentLayout_, wanted);
    if (hovered_ && std::none_of(dropTargets_.begin(), dropTargets_.end(),
                                 [this](const DropTarget& target) { return target.widget == hovered_; }))
        hovered_ = nullptr;
    if (hovered_) static_cast<DropHighlight*>(hovered_.data())->update();
    content_->update();
}

ChannelTile* ChannelSidebar::makeTile(const ChannelModel& channel, bool selected, bool unread) {
    ChannelTile::Handlers handlers{
        .tap =
            [this](ChannelTile* tile) {
                if (onSelectChannel_) onSelectChannel_(tile->channel());
            },
        .dragStart = [this](ChannelTile* tile, QPoint grab, QPoint global) { beginDrag(tile, grab, global); },
        .dragMove = [this](QPoint global) { moveDrag(global); },
        .dragEnd = [this](QPoint global) { endDrag(global); },
    };
    return new ChannelTile(channel, selected, unread, context_.theme, context_.state.clock(), std::move(handlers),
                           content_);
}

void ChannelSidebar::toggleCategory(const QString& categoryId) {
    if (!collapsedCategories_.remove(categoryId)) collapsedCategories_.insert(categoryId);
    onStateChanged();
}

void ChannelSidebar::beginDrag(ChannelTile* tile, QPoint grabOffset, QPoint globalPos) {
    draggedId_ = tile->channel().id;
    grabOffset_ = grabOffset;
    const ThemeTokens& t = context_.theme.tokens();
    delete dragCopy_;
    dragCopy_ = new QLabel(window());
    dragCopy_->setObjectName(QStringLiteral("dragCopy"));
    dragCopy_->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPixmap look = tile->grab();
    static_cast<QLabel*>(dragCopy_.data())
        ->setPixmap(look.copy(0, 0, kDragCopyWidth * int(look.devicePixelRatio()), look.height()));
    dragCopy_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                 .arg(sidebar_style::css(t.background3))
                                 .arg(t.cornerRadius));
    dragCopy_->setFixedSize(kDragCopyWidth, tile->height());
    tile->setFaded(true);
    dragCopy_->show();
    dragCopy_->raise();
    moveDrag(globalPos);
}

void ChannelSidebar::moveDrag(QPoint globalPos) {
    if (!dragCopy_) return;
    dragCopy_->move(dragCopy_->parentWidget()->mapFromGlobal(globalPos) - grabOffset_);
    const DropTarget* target = targetAt(globalPos);
    setHovered(target ? target->widget.data() : nullptr);
}

void ChannelSidebar::endDrag(QPoint globalPos) {
    const DropTarget* target = targetAt(globalPos);
    const std::optional<QString> dragged = std::move(draggedId_);
    draggedId_.reset();
    std::optional<std::optional<QString>> parent;
    if (target) parent = target->parentId;
    setHovered(nullptr);
    delete dragCopy_;
    dragCopy_ = nullptr;
    if (dragged) {
        if (ChannelTile* tile = rows_.find<ChannelTile>(*dragged)) tile->setFaded(false);
    }
    rebuild();
    if (dragged && parent) detach(_moveChannel(*dragged, *parent));
}

const ChannelSidebar::DropTarget* ChannelSidebar::targetAt(QPoint globalPos) const {
    for (const DropTarget& target : dropTargets_) {
        QWidget* w = target.widget;
        if (w && w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos))) return &target;
    }
    return nullptr;
}

void ChannelSidebar::setHovered(QWidget* target) {
    if (hovered_ == target) return;
    if (auto* old = static_cast<DropHighlight*>(hovered_.data())) old->setHovered(false);
    hovered_ = target;
    if (target) static_cast<DropHighlight*>(target)->setHovered(true);
}

QCoro::Task<> ChannelSidebar::_moveChannel(QString channelId, std::optional<QString> parentId) {
    const auto found = std::find_if(server_.channels.begin(), server_.channels.end(),
                                    [&](const ChannelModel& c) { return c.id == channelId; });
    if (found == server_.channels.end() || found->type == ChannelType::category || found->parentId == parentId)
        co_return;
    const QString serverId = server_.id;
    AppState& state = context_.state;
    try {
        co_await state.api.moveChannel(serverId, channelId, parentId);
        co_await state.refreshServers();
    } catch (const std::exception&) {
        // A refused move shows nothing and leaves the channels as they were.
    }
}

QCoro::Task<> ChannelSidebar::_createChannel(std::optional<QString> initialParentId) {
    // Only locals are used after the awaits: the state outlives the sidebar, and the refresh belongs to the request.
    std::vector<ChannelModel> categories;
    for (const ChannelModel& c : server_.channels) {
        if (c.type == ChannelType::category) categories.push_back(c);
    }
    const QString serverId = server_.id;
    AppState& state = context_.state;
    try {
        const auto& dialog = context_.routes.createChannelDialog;
        if (!dialog) co_return;
        auto asked = dialog(this, context_, std::move(categories), std::move(initialParentId));
        const std::optional<NewChannelRequest> choice = co_await std::move(asked);
        if (!choice) co_return;
        co_await state.api.createChannel(serverId, choice->name, choice->type, choice->parentId);
        co_await state.refreshServers();
    } catch (const std::exception&) {
        // A refused creation shows nothing; the service judged the name.
    }
}
