#include "screens/sidebars/channel_sidebar.h"

#include "core/async.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/sidebars/channel_tile.h"
#include "screens/sidebars/row_avatars.h"
#include "screens/sidebars/sidebar_actions.h"
#include "screens/sidebars/sidebar_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"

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

constexpr char32_t kChevronRight = 0xe5cc;
constexpr char32_t kExpandMore = 0xe5cf;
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
    CategoryHeader(const ChannelModel& category, bool collapsed, ThemeProvider& theme, std::function<void()> onToggle,
                   std::function<void()> onAdd, QWidget* parent)
        : DropHighlight(theme, parent), categoryId_(category.id), onToggle_(std::move(onToggle)) {
        setObjectName(QStringLiteral("categoryHeader"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(30);
        const ThemeTokens& t = theme.tokens();
        const QColor muted = sidebar_style::color(t.textMuted);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2, 6, 2, 0);
        row->setSpacing(2);
        auto* arrow = new MaterialIcon(collapsed ? kChevronRight : kExpandMore, 16, this);
        arrow->setObjectName(QStringLiteral("categoryArrow"));
        arrow->setColor(muted);
        row->addWidget(arrow);
        auto* name = new QLabel(category.name.toUpper(), this);
        name->setObjectName(QStringLiteral("categoryName"));
        name->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(sidebar_style::css(muted)));
        row->addWidget(name, 1);
        auto* add = new QToolButton(this);
        add->setObjectName(QStringLiteral("categoryAdd"));
        add->setAutoRaise(true);
        add->setIcon(MaterialIcon::icon(icons::add, muted, 16));
        add->setIconSize({16, 16});
        add->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        connect(add, &QToolButton::clicked, this, [onAdd = std::move(onAdd)] { onAdd(); });
        row->addWidget(add);
    }
    const QString& categoryId() const { return categoryId_; }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onToggle_();
    }

private:
    QString categoryId_;
    std::function<void()> onToggle_;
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
    UserBarAvatar(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!context_.state.currentUser) return;
        QPainter p(this);
        const ThemeTokens& t = context_.theme.tokens();
        const AppUser& user = *context_.state.currentUser;
        row_avatars::paintUser(&p, rect(), user, sidebar_style::color(t.accent), user.status,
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
    name_->setMinimumWidth(0);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(name_, 1);
    headerRow->addWidget(settingsButton_);
    headerRow->addWidget(addButton_);
    layout->addWidget(header);
    connect(settingsButton_, &QToolButton::clicked, this, [this] {
        const auto& open = sidebar_actions::targets().openServerSettings;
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
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(label);
    }
    barRow->addLayout(names, 1);
    barRow->addWidget(signOutButton_);
    layout->addWidget(userBar_);
    connect(signOutButton_, &QToolButton::clicked, this, [this] { detach(context_.state.logout()); });

    connect(&context_.state, &ChangeNotifier::changed, this, &ChannelSidebar::onStateChanged);
    connect(&context_.locale, &ChangeNotifier::changed, this, &ChannelSidebar::rebuild);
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
    if (event->type() == QEvent::LocaleChange) rebuild();
}

void ChannelSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
}

void ChannelSidebar::onStateChanged() {
    // Tiles stay while a drag runs: the dragged one holds the pointer.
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
    rebuild();
}

void ChannelSidebar::refreshUserBar() {
    const std::optional<AppUser>& user = context_.state.currentUser;
    const QString shown = user ? user->shownName() : QString();
    const QString handle = user ? user->handle() : QString();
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
    name_->setText(server_.name);
    refreshUserBar();

    // Old rows go later: a tap that led here is still inside one of them.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    dropTargets_.clear();
    hovered_ = nullptr;

    auto* root = new RootDropZone(context_.theme, content_);
    contentLayout_->addWidget(root);
    dropTargets_.push_back({root, std::nullopt});

    std::vector<ChannelModel> loose, categories;
    for (const ChannelModel& c : server_.channels) {
        if (c.type == ChannelType::category) categories.push_back(c);
        else if (!c.parentId) loose.push_back(c);
    }
    for (const ChannelModel& c : sortedByPosition(std::move(loose))) addTile(c);
    for (const ChannelModel& category : sortedByPosition(std::move(categories))) {
        const bool collapsed = collapsedCategories_.contains(category.id);
        const QString id = category.id;
        auto* header = new CategoryHeader(
            category, collapsed, context_.theme, [this, id] { toggleCategory(id); },
            [this, id] { detach(_createChannel(id)); }, content_);
        contentLayout_->addWidget(header);
        dropTargets_.push_back({header, category.id});
        if (collapsed) continue;
        std::vector<ChannelModel> children;
        for (const ChannelModel& c : server_.channels) {
            if (c.parentId == category.id) children.push_back(c);
        }
        for (const ChannelModel& c : sortedByPosition(std::move(children))) addTile(c);
    }
    contentLayout_->addStretch(1);
}

ChannelTile* ChannelSidebar::addTile(const ChannelModel& channel) {
    const bool selected = selectedChannel_ && selectedChannel_->id == channel.id;
    const bool unread = channel.type == ChannelType::text && context_.state.isChannelUnread(channel.id);
    ChannelTile::Handlers handlers{
        .tap =
            [this](ChannelTile* tile) {
                if (onSelectChannel_) onSelectChannel_(tile->channel());
            },
        .dragStart = [this](ChannelTile* tile, QPoint grab, QPoint global) { beginDrag(tile, grab, global); },
        .dragMove = [this](QPoint global) { moveDrag(global); },
        .dragEnd = [this](QPoint global) { endDrag(global); },
    };
    auto* tile = new ChannelTile(channel, selected, unread, context_.theme, context_.state.clock(), std::move(handlers),
                                 content_);
    contentLayout_->addWidget(tile);
    if (channel.type == ChannelType::voice) addVoiceParticipants(channel);
    return tile;
}

void ChannelSidebar::addVoiceParticipants(const ChannelModel& channel) {
    auto found = context_.state.voiceStatesByChannel.find(channel.id);
    if (found == context_.state.voiceStatesByChannel.end()) return;
    const ThemeTokens& t = context_.theme.tokens();
    const QColor muted = sidebar_style::color(t.textMuted);
    for (const VoiceParticipant& participant : found->second) {
        auto* line = new QWidget(content_);
        line->setObjectName(QStringLiteral("voiceParticipant"));
        line->setFixedHeight(24);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(44, 0, 4, 0);
        row->setSpacing(6);
        auto* circle = new QLabel(line);
        circle->setFixedSize(18, 18);
        circle->setAlignment(Qt::AlignCenter);
        circle->setPixmap(MaterialIcon::pixmap(icons::person, Qt::white, 12, devicePixelRatioF()));
        circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px;").arg(sidebar_style::css(t.accent)));
        row->addWidget(circle);
        auto* name = new QLabel(participant.username + u'#' + participant.tag, line);
        name->setObjectName(QStringLiteral("participantName"));
        name->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(sidebar_style::css(muted)));
        row->addWidget(name, 1);
        if (participant.muted) {
            auto* mic = new MaterialIcon(icons::micOff, 14, line);
            mic->setObjectName(QStringLiteral("participantMuted"));
            mic->setColor(muted);
            row->addWidget(mic);
        }
        contentLayout_->addWidget(line);
    }
}

void ChannelSidebar::toggleCategory(const QString& categoryId) {
    if (!collapsedCategories_.remove(categoryId)) collapsedCategories_.insert(categoryId);
    rebuild();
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
    static_cast<QLabel*>(dragCopy_.data())->setPixmap(look.copy(0, 0, kDragCopyWidth * int(look.devicePixelRatio()),
                                                         look.height()));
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
        const auto& dialog = sidebar_actions::targets().createChannelDialog;
        if (!dialog) co_return;
        auto asked = dialog(this, context_, std::move(categories), std::move(initialParentId));
        const std::optional<sidebar_actions::NewChannel> choice = co_await std::move(asked);
        if (!choice) co_return;
        co_await state.api.createChannel(serverId, choice->name, choice->type, choice->parentId);
        co_await state.refreshServers();
    } catch (const std::exception&) {
        // A refused creation shows nothing; the service judged the name.
    }
}
