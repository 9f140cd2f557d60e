#include "screens/admin/admin_badge_panel.h"

#include "core/api_types.h"
#include "core/async.h"
#include "l10n/l.h"
#include "screens/admin/admin_dialogs.h"
#include "screens/admin/badge_grid.h"
#include "screens/app_context.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/overlay_host.h"
#include "widgets/page_header.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr int kListWidth = 320;
const QColor kGold = QColor::fromRgba(fixed_palette::gold);

QString cssColor(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// Restyles only what changed, so a list brought up to date in place is not restyled row by row.
void setStyleSheetIfChanged(QWidget* w, const QString& sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    // Handles, names, reasons and device names come from the service: plain text, never markup.
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    l->setFont(f);
    setStyleSheetIfChanged(l, QStringLiteral("color: %1;").arg(cssColor(color)));
    return l;
}

QPushButton* textButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setProperty("flat", true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A circle with a person icon; tinted red for a banned account.
QPixmap tileAvatar(const QColor& fill, const QColor& icon) {
    const qreal dpr = 2.0;
    QPixmap pm(QSize(40, 40) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, 40, 40));
    p.drawPixmap(8, 8, MaterialIcon::pixmap(icons::person, icon, 24, dpr));
    return pm;
}

// One account of the search results: its avatar, handle and a line with its badges or ban and its role. A click
// selects it; the tile is brought up to date in place while its account stays in the results.
class UserTile : public QWidget {
public:
    struct Look {
        QString handle, subtitle;
        bool selected = false;
        QColor avatarFill, text, muted, selectedFill;
        double radius = 0;
    };

    UserTile(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("adminUserTile"));
        setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        avatar_ = new QLabel(this);
        row->addWidget(avatar_);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        handle_ = label(QString(), 14, QFont::Normal, QColor(), this);
        lines->addWidget(handle_);
        subtitle_ = label(QString(), 12, QFont::Normal, QColor(), this);
        subtitle_->setObjectName(QStringLiteral("adminUserSubtitle"));
        lines->addWidget(subtitle_);
        row->addLayout(lines, 1);
    }

    void set(const Look& look) {
        setProperty("selected", look.selected);
        setStyleSheetIfChanged(
            this, look.selected ? QStringLiteral("QWidget#adminUserTile { background: %1; border-radius: %2px; }")
                                      .arg(cssColor(look.selectedFill))
                                      .arg(look.radius)
                                : QString());
        if (look.avatarFill != avatarFill_ || look.text != avatarIcon_) {
            avatarFill_ = look.avatarFill;
            avatarIcon_ = look.text;
            avatar_->setPixmap(tileAvatar(look.avatarFill, look.text));
        }
        handle_->setText(look.handle);
        setStyleSheetIfChanged(handle_, QStringLiteral("color: %1;").arg(cssColor(look.text)));
        subtitle_->setText(look.subtitle);
        setStyleSheetIfChanged(subtitle_, QStringLiteral("color: %1;").arg(cssColor(look.muted)));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
    }

private:
    std::function<void()> onClick_;
    QLabel* avatar_;
    QLabel* handle_;
    QLabel* subtitle_;
    QColor avatarFill_, avatarIcon_;
};

}  // namespace

AdminBadgePanel::AdminBadgePanel(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("AdminBadgePanel"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new PageHeader(QString(), this);
    title_ = header->findChild<QLabel*>(QStringLiteral("pageTitle"));
    column->addWidget(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    column->addLayout(body, 1);

    auto* left = new QWidget(this);
    left->setFixedWidth(kListWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(12, 12, 12, 12);
    leftColumn->setSpacing(8);
    searchCaption_ = new QLabel(left);
    searchCaption_->setObjectName(QStringLiteral("adminSearchLabel"));
    searchCaption_->setProperty("muted", true);
    leftColumn->addWidget(searchCaption_);
    searchField_ = new QLineEdit(left);
    searchField_->setObjectName(QStringLiteral("adminSearch"));
    searchCaption_->setBuddy(searchField_);
    searchField_->setClearButtonEnabled(true);
    searchField_->addAction(MaterialIcon::icon(icons::search, QColor::fromRgba(context_.theme.tokens().textMuted), 20),
                            QLineEdit::LeadingPosition);
    leftColumn->addWidget(searchField_);
    auto* users = new QScrollArea(left);
    users->setObjectName(QStringLiteral("adminUsers"));
    users->setFrameShape(QFrame::NoFrame);
    users->setWidgetResizable(true);
    users->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    users->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* usersHolder = new QWidget;
    list_ = new QVBoxLayout(usersHolder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    list_->addStretch(1);
    users->setWidget(usersHolder);
    leftColumn->addWidget(users, 1);
    body->addWidget(left);

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("adminDivider"));
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    body->addWidget(divider);

    detailHost_ = new QWidget(this);
    detailHost_->setObjectName(QStringLiteral("adminDetail"));
    detailLayout_ = new QVBoxLayout(detailHost_);
    detailLayout_->setContentsMargins(24, 24, 24, 24);
    detailLayout_->setSpacing(8);
    body->addWidget(detailHost_, 1);

    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { detach(_searchUsers(text)); });
    connect(&context_.theme, &ChangeNotifier::changed, this, [this, divider] {
        divider->setStyleSheet(
            QStringLiteral("background: %1;").arg(cssColor(QColor::fromRgba(context_.theme.tokens().background3))));
        rebuildList();
        rebuildDetail();
    });
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(cssColor(QColor::fromRgba(context_.theme.tokens().background3))));

    retranslate();
    // The catalogue and the first search go out together.
    detach(_loadCatalog());
    detach(_searchUsers(QString()));
}

AdminBadgePanel::~AdminBadgePanel() = default;

void AdminBadgePanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) retranslate();
    QWidget::changeEvent(event);
}

void AdminBadgePanel::retranslate() {
    const L* l = L::of(this);
    if (!l) return;
    title_->setText(l->adminTitle());
    searchCaption_->setText(l->adminSearchUser());
    searchField_->setAccessibleName(l->adminSearchUser());
    rebuildList();
    rebuildDetail();
}

// ---- Data ----

QCoro::Task<> AdminBadgePanel::_loadCatalog() {
    QPointer self(this);
    ApiResponse reply = co_await context_.state.api.badgeCatalog();
    if (!self) co_return;
    std::vector<Badge> badges;
    for (const Json& b : reply.body) badges.push_back(Badge::fromJson(b));
    catalog_ = std::move(badges);
    rebuildDetail();
}

QCoro::Task<> AdminBadgePanel::_searchUsers(QString text) {
    QPointer self(this);
    const std::uint64_t sequence = ++searchesSent_;
    auto request = context_.state.api.adminSearchUsers(text);
    ApiResponse reply = co_await request;
    // Searches overlap while the text is typed; the answer to an older one never replaces a newer one's results.
    if (!self || sequence < searchShown_) co_return;
    std::vector<AppUser> found;
    for (const Json& u : reply.body) found.push_back(AppUser::fromJson(u));
    searchShown_ = sequence;
    users_ = std::move(found);
    rebuildList();
}

QCoro::Task<> AdminBadgePanel::_select(AppUser user) {
    QPointer self(this);
    const QString id = user.id;
    selected_ = std::move(user);
    userDetail_.reset();
    detailFailed_ = false;
    rebuildList();
    rebuildDetail();
    QCoro::Task<> loading = loadDetail(id);
    co_await loading;
}

QCoro::Task<> AdminBadgePanel::retryDetail() {
    if (!selected_ || userDetail_) co_return;
    detailFailed_ = false;
    rebuildDetail();
    QCoro::Task<> loading = loadDetail(selected_->id);
    co_await loading;
}

QCoro::Task<> AdminBadgePanel::loadDetail(QString userId) {
    QPointer self(this);
    std::optional<ApiResponse> reply;
    try {
        auto request = context_.state.api.adminUserDetail(userId);
        reply = co_await request;
    } catch (const AppError&) {
        // Without the detail several actions stay unavailable: the pane says so and offers to load it again.
        if (self && selected_ && selected_->id == userId && !userDetail_) {
            detailFailed_ = true;
            rebuildDetail();
        }
        co_return;
    }
    if (!self) co_return;
    applyDetail(userId, std::move(reply->body));
}

QCoro::Task<> AdminBadgePanel::_refreshSelected() {
    if (!selected_) co_return;
    QPointer self(this);
    const QString id = selected_->id;
    QCoro::Task<> search = _searchUsers(searchField_->text());
    co_await search;
    if (!self) co_return;
    ApiResponse reply = co_await context_.state.api.adminUserDetail(id);
    if (!self) co_return;
    applyDetail(id, std::move(reply.body));
}

void AdminBadgePanel::applyDetail(const QString& userId, Json detail) {
    // An answer for a user who is no longer selected is dropped.
    if (!selected_ || selected_->id != userId || !detail.is_object()) return;
    userDetail_ = std::move(detail);
    detailFailed_ = false;
    rebuildDetail();
}

void AdminBadgePanel::reselect() {
    if (!selected_) return;
    for (const AppUser& u : users_) {
        if (u.id != selected_->id) continue;
        selected_ = u;
        break;
    }
    rebuildList();
    rebuildDetail();
}

bool AdminBadgePanel::detailFlag(const char* key) const {
    if (!userDetail_) return false;
    auto it = userDetail_->find(key);
    return it != userDetail_->end() && it->is_boolean() && it->get<bool>();
}

bool AdminBadgePanel::isGranted(const QString& badgeId) const {
    if (!selected_) return false;
    return std::any_of(selected_->badges.begin(), selected_->badges.end(),
                       [&](const Badge& b) { return b.id == badgeId; });
}

// ---- Actions ----

QCoro::Task<> AdminBadgePanel::toggleRole() {
    if (!selected_) co_return;
    QPointer self(this);
    const QString role = selected_->role == u"ADMIN" ? QStringLiteral("USER") : QStringLiteral("ADMIN");
    co_await context_.state.api.adminSetRole(selected_->id, role);
    if (!self) co_return;
    QCoro::Task<> search = _searchUsers(searchField_->text());
    co_await search;
    if (self) reselect();
}

QCoro::Task<> AdminBadgePanel::togglePremium() {
    // Without the detail the current flag is unknown; the button is disabled until it loads.
    if (!selected_ || !userDetail_) co_return;
    QPointer self(this);
    co_await context_.state.api.adminSetPremium(selected_->id, !detailFlag("isPremium"));
    if (!self) co_return;
    co_await _refreshSelected();
}

QCoro::Task<> AdminBadgePanel::ban() {
    if (!selected_ || !userDetail_) co_return;
    QPointer self(this);
    const L* l = L::of(this);
    if (!l) co_return;
    const QString id = selected_->id;
    auto* dialog = new admin_dialogs::BanDialog(*l, selected_->handle(),
                                                ThemeProvider::materialThemeFor(context_.theme.tokens()).scheme.error);
    QPointer<admin_dialogs::BanDialog> guard(dialog);
    QCoro::Task<QVariant> shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant answer = co_await shown;
    if (!self || answer.toBool() != true) co_return;
    const QString reason = guard ? guard->reason()->text().trimmed() : QString();
    std::optional<QString> sent;
    if (!reason.isEmpty()) sent = reason;
    co_await context_.state.api.adminBanUser(id, sent);
    if (!self) co_return;
    co_await _refreshSelected();
}

QCoro::Task<> AdminBadgePanel::unban() {
    if (!selected_) co_return;
    QPointer self(this);
    co_await context_.state.api.adminUnbanUser(selected_->id);
    if (!self) co_return;
    co_await _refreshSelected();
}

QCoro::Task<> AdminBadgePanel::logOutEverywhere() {
    if (!selected_) co_return;
    QPointer self(this);
    co_await context_.state.api.adminForceLogout(selected_->id);
    if (!self) co_return;
    if (const L* l = L::of(this)) BottomMessage::show(this, l->adminLoggedOutEverywhere());
}

QCoro::Task<> AdminBadgePanel::editProfile() {
    // Before the detail loads the dialog would start empty and a save would wipe the name and the bio.
    if (!selected_ || !userDetail_) co_return;
    QPointer self(this);
    const L* l = L::of(this);
    if (!l) co_return;
    auto text = [this](const char* key) {
        if (!userDetail_) return QString();
        auto it = userDetail_->find(key);
        return it != userDetail_->end() && it->is_string() ? json::toQString(it->get<std::string>()) : QString();
    };
    const QString id = selected_->id;
    auto* dialog = new admin_dialogs::EditProfileDialog(*l, selected_->handle(), text("displayName"), text("bio"));
    QPointer<admin_dialogs::EditProfileDialog> guard(dialog);
    connect(dialog->save(), &QPushButton::clicked, this, [this, guard, id] {
        if (!guard) return;
        auto orNull = [](const QString& s) { return s.trimmed().isEmpty() ? Json(nullptr) : json::str(s.trimmed()); };
        Json body = Json::object();
        body["displayName"] = orNull(guard->displayName()->text());
        body["bio"] = orNull(guard->bio()->toPlainText());
        detach(saveProfile(QPointer<QWidget>(guard.data()), id, std::move(body)));
    });
    QCoro::Task<QVariant> shown = OverlayHost::of(this)->showDialog(dialog);
    co_await shown;
}

QCoro::Task<> AdminBadgePanel::saveProfile(QPointer<QWidget> dialog, QString userId, Json body) {
    QPointer self(this);
    // A failure leaves the dialog open and says nothing.
    co_await context_.state.api.adminEditProfile(userId, std::move(body));
    if (dialog) OverlayHost::close(dialog, true);
    if (!self) co_return;
    co_await _refreshSelected();
}

QCoro::Task<> AdminBadgePanel::changeTag() {
    if (!selected_) co_return;
    const L* l = L::of(this);
    if (!l) co_return;
    auto* dialog = new admin_dialogs::ChangeTagDialog(
        *l, selected_->username, selected_->tag, ThemeProvider::materialThemeFor(context_.theme.tokens()).scheme.error);
    QPointer<admin_dialogs::ChangeTagDialog> guard(dialog);
    const QString id = selected_->id;
    connect(dialog->save(), &QPushButton::clicked, this, [this, guard, id] {
        if (guard) detach(saveTag(guard, id));
    });
    QCoro::Task<QVariant> shown = OverlayHost::of(this)->showDialog(dialog);
    co_await shown;
}

QCoro::Task<> AdminBadgePanel::saveTag(QPointer<admin_dialogs::ChangeTagDialog> dialog, QString userId) {
    QPointer self(this);
    const L* l = L::of(dialog ? static_cast<QWidget*>(dialog) : this);
    if (!dialog || !l) co_return;
    const QString tag = admin_dialogs::validTag(dialog->tag()->text());
    if (tag.isEmpty()) {
        dialog->setError(l->adminTagInvalid());
        co_return;
    }
    const QString taken = l->adminTagTaken(), failed = l->adminTagFailed();
    try {
        co_await context_.state.api.adminSetTag(userId, tag);
    } catch (const ApiError& e) {
        if (dialog) dialog->setError(e.code() == u"tag_taken" ? taken : failed);
        co_return;
    } catch (const NetworkError&) {
        if (dialog) dialog->setError(failed);
        co_return;
    }
    if (dialog) OverlayHost::close(dialog, true);
    if (!self) co_return;
    co_await _refreshSelected();
    if (self) reselect();
}

QCoro::Task<> AdminBadgePanel::toggleBadge(Badge badge) {
    if (!selected_) co_return;
    QPointer self(this);
    if (isGranted(badge.id))
        co_await context_.state.api.adminRevokeBadge(selected_->id, badge.id);
    else
        co_await context_.state.api.adminGrantBadge(selected_->id, badge.id);
    if (!self) co_return;
    co_await _refreshSelected();
    if (self) reselect();
}

QCoro::Task<> AdminBadgePanel::newBadge() {
    QPointer self(this);
    const L* l = L::of(this);
    if (!l) co_return;
    QCoro::Task<QVariant> shown = OverlayHost::of(this)->showDialog(new admin_dialogs::CreateBadgeDialog(*l));
    const QVariant answer = co_await shown;
    if (!self || !answer.isValid() || answer.isNull()) co_return;
    const QVariantMap m = answer.toMap();
    Json body = Json::object();
    for (const char* key : {"key", "name", "description", "icon"})
        body[key] = json::str(m.value(QString::fromLatin1(key)).toString());
    body["color"] = admin_dialogs::signedColor(m.value(QStringLiteral("color")).toString());
    co_await context_.state.api.adminCreateBadge(std::move(body));
    if (!self) co_return;
    co_await _loadCatalog();
}

// ---- Views ----

void AdminBadgePanel::rebuildList() {
    const L* l = L::of(this);
    if (!l) return;
    const ThemeTokens& t = context_.theme.tokens();
    const QColor error = ThemeProvider::materialThemeFor(t).scheme.error;
    const QColor text = QColor::fromRgba(t.textPrimary), muted = QColor::fromRgba(t.textMuted);
    QColor bannedFill = error;
    bannedFill.setAlphaF(0.3);
    // A tile stays while its account is in the results, so the list keeps its scroll position and a click the
    // sync follows outlives it.
    for (const AppUser& u : users_) {
        const QString id = u.id;
        UserTile* tile = userTiles_.take<UserTile>(id, [&] {
            return new UserTile(
                [this, id] {
                    const auto found =
                        std::find_if(users_.begin(), users_.end(), [&](const AppUser& user) { return user.id == id; });
                    if (found != users_.end()) detach(_select(*found));
                },
                list_->parentWidget());
        });
        const QString subtitle =
            u.banned ? l->adminTileBanned() + u.role : QString::number(u.badges.size()) + l->adminTileBadges() + u.role;
        tile->set({u.handle(), subtitle, selected_ && selected_->id == id,
                   u.banned ? bannedFill : QColor::fromRgba(t.background3), text, muted,
                   QColor::fromRgba(t.background3), t.cornerRadius});
    }
    placeInOrder(list_, userTiles_.finish());
}

void AdminBadgePanel::rebuildDetail() {
    // The pane is built anew: the control that had the keyboard focus gets it back in the new pane. The ban
    // button's place is the unban button's once the account is banned, and the other way round.
    QString focused;
    QWidget* had = QApplication::focusWidget();
    if (had && detail_ && detail_->isAncestorOf(had) && !(grid_ && grid_->isAncestorOf(had)))
        focused = had->objectName();
    buildDetail();
    if (focused.isEmpty() || !detail_) return;
    QWidget* again = detail_->findChild<QWidget*>(focused);
    if (!again && focused == u"adminBan") again = detail_->findChild<QWidget*>(QStringLiteral("adminUnban"));
    if (!again && focused == u"adminUnban") again = detail_->findChild<QWidget*>(QStringLiteral("adminBan"));
    if (!again || !again->isEnabled()) again = detail_;
    again->setFocus(Qt::OtherFocusReason);
}

void AdminBadgePanel::buildDetail() {
    const L* l = L::of(this);
    if (!l) return;
    const ThemeTokens& t = context_.theme.tokens();
    const QColor error = ThemeProvider::materialThemeFor(t).scheme.error;
    const QColor text = QColor::fromRgba(t.textPrimary), muted = QColor::fromRgba(t.textMuted);

    // The grid outlives the rebuilds of the pane, so a granted tile fades instead of jumping.
    if (!grid_) {
        grid_ = new BadgeGrid;
        connect(grid_, &BadgeGrid::tileClicked, this, [this](const Badge& b) { detach(toggleBadge(b)); });
    }
    grid_->setLook({QColor::fromRgba(t.background3), text, muted, t.cornerRadius, l->adminBadgeGranted(),
                    l->adminBadgeClickToGrant()});
    QSet<QString> granted;
    if (selected_)
        for (const Badge& b : selected_->badges) granted.insert(b.id);
    grid_->setBadges(catalog_, granted);

    if (!badgeScroll_) {
        badgeScroll_ = new QScrollArea;
        badgeScroll_->setObjectName(QStringLiteral("adminBadgeScroll"));
        badgeScroll_->setFrameShape(QFrame::NoFrame);
        badgeScroll_->setWidgetResizable(true);
        badgeScroll_->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->addWidget(grid_);
        holderLayout->addStretch();
        badgeScroll_->setWidget(holder);
    }
    badgeScroll_->setParent(nullptr);
    delete detail_;
    detail_ = new QWidget(detailHost_);
    detailLayout_->addWidget(detail_);
    auto* column = new QVBoxLayout(detail_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (!selected_) {
        QLabel* hint = label(l->adminSelectUser(), 14, QFont::Normal, muted, detail_);
        hint->setObjectName(QStringLiteral("adminSelectHint"));
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint, 1);
        badgeScroll_->hide();
        badgeScroll_->setParent(detail_);
        return;
    }
    const AppUser& u = *selected_;
    const bool banned = detailFlag("banned");
    const bool premium = detailFlag("isPremium");

    auto* headline = new QHBoxLayout;
    headline->setSpacing(8);
    QLabel* handle = label(u.handle(), 20, QFont::Bold, text, detail_);
    handle->setObjectName(QStringLiteral("adminHandle"));
    headline->addWidget(handle);
    if (banned) {
        QLabel* mark = label(l->adminBanned(), 11, QFont::Bold, Qt::white, detail_);
        mark->setObjectName(QStringLiteral("adminBannedMark"));
        mark->setStyleSheet(
            QStringLiteral("color: white; background: %1; border-radius: 9px; padding: 2px 8px;").arg(cssColor(error)));
        headline->addWidget(mark);
    }
    headline->addStretch();
    column->addLayout(headline);

    if (userDetail_) {
        auto reason = userDetail_->find("bannedReason");
        if (reason != userDetail_->end() && !reason->is_null()) {
            const QString why =
                reason->is_string() ? json::toQString(reason->get<std::string>()) : json::toQString(reason->dump());
            QLabel* line = label(l->adminReason() + why, 12, QFont::Normal, muted, detail_);
            line->setObjectName(QStringLiteral("adminReason"));
            column->addWidget(line);
        }
    }

    if (detailFailed_) {
        auto* failedRow = new QHBoxLayout;
        QLabel* failed = label(l->adminDetailFailed(), 12, QFont::Normal, error, detail_);
        failed->setObjectName(QStringLiteral("adminDetailFailed"));
        failedRow->addWidget(failed);
        QPushButton* retry = textButton(l->adminRetry(), detail_);
        retry->setObjectName(QStringLiteral("adminDetailRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { detach(retryDetail()); });
        failedRow->addWidget(retry);
        failedRow->addStretch();
        column->addLayout(failedRow);
    }

    auto* roleRow = new QHBoxLayout;
    QLabel* role = label(l->adminRole() + u.role, 14, QFont::Normal, muted, detail_);
    role->setObjectName(QStringLiteral("adminRoleLine"));
    roleRow->addWidget(role);
    QPushButton* roleButton = textButton(u.role == u"ADMIN" ? l->adminRevokeAdmin() : l->adminGrantAdmin(), detail_);
    roleButton->setObjectName(QStringLiteral("adminRoleButton"));
    connect(roleButton, &QPushButton::clicked, this, [this] { detach(toggleRole()); });
    roleRow->addWidget(roleButton);
    roleRow->addStretch();
    column->addLayout(roleRow);

    auto* premiumRow = new QHBoxLayout;
    QLabel* premiumLine = label(premium ? l->adminPremiumActive() : l->adminPremiumNone(), 14, QFont::Normal,
                                premium ? kGold : muted, detail_);
    premiumLine->setObjectName(QStringLiteral("adminPremiumLine"));
    premiumRow->addWidget(premiumLine);
    QPushButton* premiumButton = textButton(premium ? l->adminRevokePremium() : l->adminGrantPremium(), detail_);
    premiumButton->setObjectName(QStringLiteral("adminPremiumButton"));
    premiumButton->setEnabled(userDetail_.has_value());
    connect(premiumButton, &QPushButton::clicked, this, [this] { detach(togglePremium()); });
    premiumRow->addWidget(premiumButton);
    premiumRow->addStretch();
    column->addLayout(premiumRow);

    auto* actions = new QWidget(detail_);
    auto* flow = new FlowLayout(actions, 8);
    auto outlined = [&](const QString& caption, char32_t icon, const QColor& color, const char* name) {
        auto* b = new QPushButton(MaterialIcon::icon(icon, color, 18), caption, actions);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("outlined", true);
        b->setCursor(Qt::PointingHandCursor);
        if (color != QColor::fromRgba(t.accent))
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(cssColor(color)));
        flow->addWidget(b);
        return b;
    };
    const QColor accent = QColor::fromRgba(t.accent);
    if (banned) {
        connect(outlined(l->adminUnban(), icons::checkCircle, accent, "adminUnban"), &QPushButton::clicked, this,
                [this] { detach(unban()); });
    } else {
        QPushButton* banButton = outlined(l->adminBan(), icons::gavel, error, "adminBan");
        banButton->setEnabled(userDetail_.has_value());
        connect(banButton, &QPushButton::clicked, this, [this] { detach(ban()); });
    }
    connect(outlined(l->adminLogOutEverywhere(), icons::logout, accent, "adminLogOut"), &QPushButton::clicked, this,
            [this] { detach(logOutEverywhere()); });
    QPushButton* editButton = outlined(l->adminEditProfile(), icons::edit, accent, "adminEditProfile");
    editButton->setEnabled(userDetail_.has_value());
    connect(editButton, &QPushButton::clicked, this, [this] { detach(editProfile()); });
    connect(outlined(l->adminChangeTag(), icons::tag, accent, "adminChangeTag"), &QPushButton::clicked, this,
            [this] { detach(changeTag()); });
    column->addWidget(actions);

    if (userDetail_) {
        auto devices = userDetail_->find("devices");
        if (devices != userDetail_->end() && devices->is_array()) {
            QLabel* heading =
                label(l->adminDevices() + QString::number(devices->size()) + u')', 11, QFont::Bold, muted, detail_);
            heading->setObjectName(QStringLiteral("adminDevicesHeading"));
            column->addWidget(heading);
            for (const Json& d : *devices) {
                auto textOf = [&d](const char* key) {
                    auto it = d.find(key);
                    return it != d.end() && it->is_string() ? json::toQString(it->get<std::string>()) : QString();
                };
                auto revoked = d.find("revokedAt");
                QString line = textOf("platform") + QStringLiteral(" · ") + textOf("name");
                if (revoked != d.end() && !revoked->is_null()) line += l->adminRevoked();
                QLabel* device = label(line, 12, QFont::Normal, muted, detail_);
                device->setObjectName(QStringLiteral("adminDevice"));
                column->addWidget(device);
            }
        }
    }

    auto* catalogRow = new QHBoxLayout;
    catalogRow->setContentsMargins(0, 8, 0, 0);
    catalogRow->addWidget(label(l->adminBadgeCatalog(), 14, QFont::Bold, text, detail_));
    catalogRow->addStretch();
    QPushButton* create = textButton(l->adminNewBadge(), detail_);
    create->setObjectName(QStringLiteral("adminNewBadge"));
    create->setIcon(MaterialIcon::icon(icons::add, accent, 18));
    connect(create, &QPushButton::clicked, this, [this] { detach(newBadge()); });
    catalogRow->addWidget(create);
    column->addLayout(catalogRow);

    badgeScroll_->setParent(detail_);
    column->addWidget(badgeScroll_, 1);
    badgeScroll_->show();
}
