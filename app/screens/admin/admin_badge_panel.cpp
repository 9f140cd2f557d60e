/*
 * An admin pane for finding accounts and managing them. Text typed in the search field fills a
 * list of user tiles, and a click on a tile selects that account. The detail pane then shows the
 * account's role, premium, ban, devices and the badge catalogue, with granted badges marked. Data
 * arrives through coroutines, and each one checks through a QPointer that the panel still exists
 * after every await. Each action sends its request and then searches again and reloads the detail.
 * The list keeps its tiles across rebuilds, while the detail pane is deleted and built anew,
 * reusing the badge grid and its scroll area.
 */
#include "screens/admin/admin_badge_panel.h"

#include "core/api_types.h"
#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "screens/admin/admin_dialogs.h"
#include "screens/admin/badge_grid.h"
#include "screens/app_context.h"
#include "state/app_state.h"
#include "theme/fixed_palette.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/eliding_label.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/overlay_host.h"
#include "widgets/page_header.h"
#include "widgets/ui_helpers.h"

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
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent) {
    // Handles, names, reasons and device names come from the service: plain text, never markup.
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    // Starts from the label's own font, so the family and other settings inherited from the parent
    // stay. Only the pixel size and the weight change.
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    l->setFont(f);
    setStyleSheetIfChanged(l, QStringLiteral("color: %1;").arg(hexArgb(color)));
    return l;
}

// A flat button with a hand cursor. The "flat" property is there for the style sheet to match.
QPushButton* textButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setProperty("flat", true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A circle with a person icon; tinted red for a banned account.
QPixmap tileAvatar(const QColor& fill, const QColor& icon) {
    // Always drawn at twice the pixel density, so the 40 by 40 circle stays sharp on dense
    // screens. The 24-pixel icon sits 8 pixels in from each edge, which centres it.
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
    // Everything a tile shows, handed over whole by the panel on each rebuild of the list. The
    // text colour also tints the avatar's icon.
    struct Look {
        QString handle, subtitle;
        bool selected = false;
        QColor avatarFill, text, muted, selectedFill;
        double radius = 0;
    };

    UserTile(std::function<void()> onClick, QWidget* parent) : QWidget(parent), _onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("adminUserTile"));
        setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        _avatar = new QLabel(this);
        row->addWidget(_avatar);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        _handle = label(QString(), 14, QFont::Normal, QColor(), this);
        lines->addWidget(_handle);
        _subtitle = label(QString(), 12, QFont::Normal, QColor(), this);
        _subtitle->setObjectName(QStringLiteral("adminUserSubtitle"));
        lines->addWidget(_subtitle);
        row->addLayout(lines, 1);
    }

    // Updates the tile in place. The avatar pixmap is drawn again only when its fill or icon
    // colour changed, because set runs on every rebuild of the list.
    void set(const Look& look) {
        // An unselected tile clears its own style sheet, so its background falls back to the
        // window's style.
        setProperty("selected", look.selected);
        setStyleSheetIfChanged(
            this, look.selected ? QStringLiteral("QWidget#adminUserTile { background: %1; border-radius: %2px; }")
                                      .arg(hexArgb(look.selectedFill))
                                      .arg(look.radius)
                                : QString());
        if (look.avatarFill != _avatarFill || look.text != _avatarIcon) {
            _avatarFill = look.avatarFill;
            _avatarIcon = look.text;
            _avatar->setPixmap(tileAvatar(look.avatarFill, look.text));
        }
        _handle->setText(look.handle);
        setStyleSheetIfChanged(_handle, QStringLiteral("color: %1;").arg(hexArgb(look.text)));
        _subtitle->setText(look.subtitle);
        setStyleSheetIfChanged(_subtitle, QStringLiteral("color: %1;").arg(hexArgb(look.muted)));
    }

protected:
    // Accepting the press makes Qt send the release to this tile. The click fires on release, and
    // only when the pointer is still inside, so a press dragged off the tile selects nothing.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) _onClick();
    }

private:
    std::function<void()> _onClick;
    QLabel* _avatar;
    QLabel* _handle;
    QLabel* _subtitle;
    QColor _avatarFill, _avatarIcon;
};

}  // namespace

AdminBadgePanel::AdminBadgePanel(AppContext& context, QWidget* parent) : QWidget(parent), _context(context) {
    setObjectName(QStringLiteral("AdminBadgePanel"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new PageHeader(QString(), this);
    // The header's title label is found by its object name, so the retranslation can set its text
    // later.
    _title = header->findChild<QLabel*>(QStringLiteral("pageTitle"));
    column->addWidget(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    column->addLayout(body, 1);

    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(12, 12, 12, 12);
    leftColumn->setSpacing(8);
    _searchCaption = new QLabel(left);
    _searchCaption->setObjectName(QStringLiteral("adminSearchLabel"));
    _searchCaption->setProperty("muted", true);
    leftColumn->addWidget(_searchCaption);
    _searchField = new QLineEdit(left);
    _searchField->setObjectName(QStringLiteral("adminSearch"));
    // Making the caption the field's buddy lets the caption's shortcut move the focus to the
    // field.
    _searchCaption->setBuddy(_searchField);
    _searchField->setClearButtonEnabled(true);
    _searchField->addAction(MaterialIcon::icon(icons::search, QColor::fromRgba(_context.theme.tokens().textMuted), 20),
                            QLineEdit::LeadingPosition);
    leftColumn->addWidget(_searchField);
    auto* users = new QScrollArea(left);
    users->setObjectName(QStringLiteral("adminUsers"));
    users->setFrameShape(QFrame::NoFrame);
    users->setWidgetResizable(true);
    users->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    users->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The holder starts without a parent; setWidget below puts it inside the scroll area.
    auto* usersHolder = new QWidget;
    _list = new QVBoxLayout(usersHolder);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    // The stretch at the end keeps the tiles at the top when there are fewer of them than the view
    // can hold.
    _list->addStretch(1);
    users->setWidget(usersHolder);
    leftColumn->addWidget(users, 1);
    body->addWidget(left);

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("adminDivider"));
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    body->addWidget(divider);

    _detailHost = new QWidget(this);
    _detailHost->setObjectName(QStringLiteral("adminDetail"));
    _detailLayout = new QVBoxLayout(_detailHost);
    _detailLayout->setContentsMargins(24, 24, 24, 24);
    _detailLayout->setSpacing(8);
    body->addWidget(_detailHost, 1);
    // Hands the row, the search column and the divider to _split. _arrange and minimumSizeHint
    // then consult _split.
    _split.setParts(body, left, divider);

    // Every change of text starts its own search. _searchUsers numbers the searches, so only the
    // newest answer is shown.
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { detach(_searchUsers(text)); });
    // Colours are built into the style sheets and pixmaps when the list and the pane are built, so
    // a theme change rebuilds both. The divider's sheet is set here for every change and once
    // below for the first look.
    connect(&_context.theme, &ChangeNotifier::changed, this, [this, divider] {
        divider->setStyleSheet(
            QStringLiteral("background: %1;").arg(hexArgb(QColor::fromRgba(_context.theme.tokens().background3))));
        _rebuildList();
        _rebuildDetail();
    });
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(hexArgb(QColor::fromRgba(_context.theme.tokens().background3))));

    // This call also builds the list and the empty detail pane for the first time, but only once a
    // translation can be reached from the widget.
    _retranslate();
    // The catalogue and the first search go out together.
    detach(_loadCatalog());
    detach(_searchUsers(QString()));
}

AdminBadgePanel::~AdminBadgePanel() = default;

void AdminBadgePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _arrange();
}

QSize AdminBadgePanel::minimumSizeHint() const {
    // Stacked, the detail's margins are half as wide.
    return _split.minimumSize(QWidget::minimumSizeHint(), _detailHost->minimumSizeHint().width() - 24);
}

void AdminBadgePanel::_arrange() {
    // A narrow window stacks the search over the selected user, each with the whole width; a wide one has them side
    // by side.
    if (!_split.arrange(width())) return;
    const int margin = _split.stacked() ? 12 : 24;
    _detailLayout->setContentsMargins(margin, margin, margin, margin);
}

void AdminBadgePanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) _retranslate();
    QWidget::changeEvent(event);
}

void AdminBadgePanel::_retranslate() {
    const L* l = L::of(this);
    // Without a translation nothing is set, and the list and the detail are not rebuilt either,
    // since both read their texts from it.
    if (!l) return;
    _title->setText(l->adminTitle());
    _searchCaption->setText(l->adminSearchUser());
    _searchField->setAccessibleName(l->adminSearchUser());
    _rebuildList();
    _rebuildDetail();
}

// ---- Data ----

QCoro::Task<> AdminBadgePanel::_loadCatalog() {
    // The new catalogue replaces the old one as a whole. Only the detail pane is rebuilt, because
    // the list shows each user's own badge count and not the catalogue.
    QPointer self(this);
    ApiResponse reply = co_await _context.state.api.badgeCatalog();
    if (!self) co_return;
    std::vector<Badge> badges;
    for (const Json& b : reply.body) badges.push_back(Badge::fromJson(b));
    _catalog = std::move(badges);
    _rebuildDetail();
}

QCoro::Task<> AdminBadgePanel::_searchUsers(QString text) {
    QPointer self(this);
    // Sequence numbers rise by one per call. Say search 3 has been shown and the answer to search
    // 2 then arrives: since 2 < 3, it is dropped. If search 2 answers first, it is shown and then
    // replaced when search 3 answers.
    const std::uint64_t sequence = ++_searchesSent;
    auto request = _context.state.api.adminSearchUsers(text);
    ApiResponse reply = co_await request;
    // Searches overlap while the text is typed; the answer to an older one never replaces a newer one's results.
    if (!self || sequence < _searchShown) co_return;
    std::vector<AppUser> found;
    for (const Json& u : reply.body) found.push_back(AppUser::fromJson(u));
    _searchShown = sequence;
    _users = std::move(found);
    _rebuildList();
}

// The user is shown at once, from the search result, with the old detail cleared and any failure
// reset. The detail is loaded after that. The list is rebuilt so the highlight moves to the new
// tile.
QCoro::Task<> AdminBadgePanel::_select(AppUser user) {
    QPointer self(this);
    // The id is copied before the user is moved into _selected, because the load below needs it.
    const QString id = user.id;
    _selected = std::move(user);
    _userDetail.reset();
    _detailFailed = false;
    _rebuildList();
    _rebuildDetail();
    QCoro::Task<> loading = _loadDetail(id);
    co_await loading;
}

QCoro::Task<> AdminBadgePanel::retryDetail() {
    // Runs only while a user is selected and has no detail. The failure is cleared first, so the
    // pane drops its error row before the request goes out.
    if (!_selected || _userDetail) co_return;
    _detailFailed = false;
    _rebuildDetail();
    QCoro::Task<> loading = _loadDetail(_selected->id);
    co_await loading;
}

QCoro::Task<> AdminBadgePanel::_loadDetail(QString userId) {
    QPointer self(this);
    std::optional<ApiResponse> reply;
    // Only the request is inside the try. An AppError marks the failure; any other exception
    // leaves the coroutine.
    try {
        auto request = _context.state.api.adminUserDetail(userId);
        reply = co_await request;
    } catch (const AppError&) {
        // Without the detail several actions stay unavailable: the pane says so and offers to load it again.
        if (self && _selected && _selected->id == userId && !_userDetail) {
            _detailFailed = true;
            _rebuildDetail();
        }
        co_return;
    }
    if (!self) co_return;
    // _applyDetail drops the answer if another user was selected while it loaded.
    _applyDetail(userId, std::move(reply->body));
}

QCoro::Task<> AdminBadgePanel::_refreshSelected() {
    if (!_selected) co_return;
    QPointer self(this);
    const QString id = _selected->id;
    // The search runs again with the field's current text, so the tile shows the change; then the
    // detail is fetched again. The detail is applied only if the same user is still selected.
    QCoro::Task<> search = _searchUsers(_searchField->text());
    co_await search;
    if (!self) co_return;
    ApiResponse reply = co_await _context.state.api.adminUserDetail(id);
    if (!self) co_return;
    _applyDetail(id, std::move(reply.body));
}

void AdminBadgePanel::_applyDetail(const QString& userId, Json detail) {
    // An answer for a user who is no longer selected is dropped.
    if (!_selected || _selected->id != userId || !detail.is_object()) return;
    _userDetail = std::move(detail);
    _detailFailed = false;
    _rebuildDetail();
}

// Replaces the selected user with its fresh copy from the latest results, so its role, tag and
// badges are current. If the account is no longer among the results, the old copy stays selected.
void AdminBadgePanel::_reselect() {
    if (!_selected) return;
    for (const AppUser& u : _users) {
        if (u.id != _selected->id) continue;
        _selected = u;
        break;
    }
    _rebuildList();
    _rebuildDetail();
}

bool AdminBadgePanel::_detailFlag(const char* key) const {
    if (!_userDetail) return false;
    auto it = _userDetail->find(key);
    // No detail, a missing key or a non-boolean value all read as false. So until the detail
    // loads, the user shows as neither banned nor premium.
    return it != _userDetail->end() && it->is_boolean() && it->get<bool>();
}

bool AdminBadgePanel::_isGranted(const QString& badgeId) const {
    if (!_selected) return false;
    return std::any_of(_selected->badges.begin(), _selected->badges.end(),
                       [&](const Badge& b) { return b.id == badgeId; });
}

// ---- Actions ----

QCoro::Task<> AdminBadgePanel::toggleRole() {
    if (!_selected) co_return;
    QPointer self(this);
    // ADMIN becomes USER; any other role, an empty one included, becomes ADMIN.
    const QString role = _selected->role == u"ADMIN" ? QStringLiteral("USER") : QStringLiteral("ADMIN");
    co_await _context.state.api.adminSetRole(_selected->id, role);
    if (!self) co_return;
    QCoro::Task<> search = _searchUsers(_searchField->text());
    // The role is read from the search results, so running the search again and reselecting from
    // it is enough; the detail is not fetched again.
    co_await search;
    if (self) _reselect();
}

QCoro::Task<> AdminBadgePanel::togglePremium() {
    // Without the detail the current flag is unknown; the button is disabled until it loads.
    if (!_selected || !_userDetail) co_return;
    QPointer self(this);
    // Sends the opposite of the flag in the detail. A missing flag reads as false, so the request
    // grants premium.
    co_await _context.state.api.adminSetPremium(_selected->id, !_detailFlag("isPremium"));
    if (!self) co_return;
    co_await _refreshSelected();
}

QCoro::Task<> AdminBadgePanel::ban() {
    if (!_selected || !_userDetail) co_return;
    QPointer self(this);
    const L* l = L::of(this);
    if (!l) co_return;
    // The id is kept before the dialog is awaited, because the selection can change while the
    // dialog is open.
    const QString id = _selected->id;
    auto* dialog = new admin_dialogs::BanDialog(*l, display::handle(_selected->username, _selected->tag),
                                                _context.theme.colours().error);
    // The dialog may be gone by the time its answer arrives; the guard tells whether its reason
    // field can still be read.
    QPointer<admin_dialogs::BanDialog> guard(dialog);
    QCoro::Task<QVariant> shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant answer = co_await shown;
    // Only an answer that converts to true bans. A cancel or any other answer stops here.
    if (!self || answer.toBool() != true) co_return;
    const QString reason = guard ? guard->reason()->text().trimmed() : QString();
    std::optional<QString> sent;
    // An empty or whitespace-only reason is sent as no reason at all.
    if (!reason.isEmpty()) sent = reason;
    co_await _context.state.api.adminBanUser(id, sent);
    if (!self) co_return;
    co_await _refreshSelected();
}

QCoro::Task<> AdminBadgePanel::unban() {
    if (!_selected) co_return;
    QPointer self(this);
    co_await _context.state.api.adminUnbanUser(_selected->id);
    if (!self) co_return;
    co_await _refreshSelected();
}

QCoro::Task<> AdminBadgePanel::logOutEverywhere() {
    if (!_selected) co_return;
    QPointer self(this);
    co_await _context.state.api.adminForceLogout(_selected->id);
    if (!self) co_return;
    // Only a bottom message confirms the action. Neither the list nor the detail is reloaded.
    if (const L* l = L::of(this)) BottomMessage::show(this, l->adminLoggedOutEverywhere());
}

QCoro::Task<> AdminBadgePanel::editProfile() {
    // Before the detail loads the dialog would start empty and a save would wipe the name and the bio.
    if (!_selected || !_userDetail) co_return;
    QPointer self(this);
    const L* l = L::of(this);
    if (!l) co_return;
    // Reads a string field of the detail. A missing field or one that is not a string gives an
    // empty string.
    auto text = [this](const char* key) {
        if (!_userDetail) return QString();
        auto it = _userDetail->find(key);
        return it != _userDetail->end() && it->is_string() ? json::toQString(it->get<std::string>()) : QString();
    };
    const QString id = _selected->id;
    auto* dialog = new admin_dialogs::EditProfileDialog(*l, display::handle(_selected->username, _selected->tag),
                                                        text("displayName"), text("bio"));
    QPointer<admin_dialogs::EditProfileDialog> guard(dialog);
    // Saving is tied to the dialog's button, not to its answer, so the dialog stays open while the
    // request runs and closes only after it succeeds.
    connect(dialog->save(), &QPushButton::clicked, this, [this, guard, id] {
        if (!guard) return;
        // Blank fields are sent as JSON null and others as trimmed strings, so a name of only
        // spaces clears the name.
        auto orNull = [](const QString& s) { return s.trimmed().isEmpty() ? Json(nullptr) : json::str(s.trimmed()); };
        Json body = Json::object();
        body["displayName"] = orNull(guard->displayName()->text());
        body["bio"] = orNull(guard->bio()->toPlainText());
        detach(_saveProfile(QPointer<QWidget>(guard.data()), id, std::move(body)));
    });
    QCoro::Task<QVariant> shown = OverlayHost::of(this)->showDialog(dialog);
    // The dialog's answer is not used; the save handler above does the work.
    co_await shown;
}

QCoro::Task<> AdminBadgePanel::_saveProfile(QPointer<QWidget> dialog, QString userId, Json body) {
    QPointer self(this);
    // A failure leaves the dialog open and says nothing.
    co_await _context.state.api.adminEditProfile(userId, std::move(body));
    // The dialog is closed before the check on the panel, so it closes even when the panel is
    // already gone.
    if (dialog) OverlayHost::close(dialog, true);
    if (!self) co_return;
    co_await _refreshSelected();
}

QCoro::Task<> AdminBadgePanel::changeTag() {
    if (!_selected) co_return;
    const L* l = L::of(this);
    if (!l) co_return;
    auto* dialog = new admin_dialogs::ChangeTagDialog(*l, display::name(_selected->username), _selected->tag);
    QPointer<admin_dialogs::ChangeTagDialog> guard(dialog);
    const QString id = _selected->id;
    connect(dialog->save(), &QPushButton::clicked, this, [this, guard, id] {
        if (guard) detach(_saveTag(guard, id));
    });
    QCoro::Task<QVariant> shown = OverlayHost::of(this)->showDialog(dialog);
    co_await shown;
}

QCoro::Task<> AdminBadgePanel::_saveTag(QPointer<admin_dialogs::ChangeTagDialog> dialog, QString userId) {
    QPointer self(this);
    // The translation is looked up from the dialog while it exists, and from the panel otherwise.
    // If the dialog or the translation is missing, nothing is saved.
    const L* l = L::of(dialog ? static_cast<QWidget*>(dialog) : this);
    if (!dialog || !l) co_return;
    // validTag gives an empty string for a rejected tag. The dialog then shows the invalid-tag
    // error and stays open.
    const QString tag = admin_dialogs::validTag(dialog->tag()->text());
    if (tag.isEmpty()) {
        dialog->setError(l->adminTagInvalid());
        co_return;
    }
    // Both messages are read before the await, so the error branches below need no lookup after
    // it.
    const QString taken = l->adminTagTaken(), failed = l->adminTagFailed();
    try {
        co_await _context.state.api.adminSetTag(userId, tag);
    } catch (const ApiError& e) {
        // The service's tag_taken code gets its own message; any other API error gets the general
        // failure message.
        if (dialog) dialog->setError(e.code() == u"tag_taken" ? taken : failed);
        co_return;
    } catch (const NetworkError&) {
        if (dialog) dialog->setError(failed);
        co_return;
    }
    if (dialog) OverlayHost::close(dialog, true);
    if (!self) co_return;
    co_await _refreshSelected();
    // The tag shows in the tile and in the handle, both taken from the search results, so the
    // selection is refreshed from them.
    if (self) _reselect();
}

QCoro::Task<> AdminBadgePanel::toggleBadge(Badge badge) {
    if (!_selected) co_return;
    QPointer self(this);
    // Whether to grant or revoke is decided from the selected user's badges as the last search
    // returned them.
    if (_isGranted(badge.id))
        co_await _context.state.api.adminRevokeBadge(_selected->id, badge.id);
    else
        co_await _context.state.api.adminGrantBadge(_selected->id, badge.id);
    if (!self) co_return;
    co_await _refreshSelected();
    if (self) _reselect();
}

QCoro::Task<> AdminBadgePanel::newBadge() {
    QPointer self(this);
    const L* l = L::of(this);
    if (!l) co_return;
    QCoro::Task<QVariant> shown = OverlayHost::of(this)->showDialog(new admin_dialogs::CreateBadgeDialog(*l));
    const QVariant answer = co_await shown;
    // A cancelled dialog gives an invalid or null answer, and nothing is sent.
    if (!self || !answer.isValid() || answer.isNull()) co_return;
    const QVariantMap m = answer.toMap();
    Json body = Json::object();
    // Keys missing from the map become empty strings. The colour is converted separately by
    // signedColor.
    for (const char* key : {"key", "name", "description", "icon"})
        body[key] = json::str(m.value(QString::fromLatin1(key)).toString());
    body["color"] = admin_dialogs::signedColor(m.value(QStringLiteral("color")).toString());
    co_await _context.state.api.adminCreateBadge(std::move(body));
    if (!self) co_return;
    // Only the catalogue is reloaded, since a new badge has not been granted to anyone.
    co_await _loadCatalog();
}

// ---- Views ----

void AdminBadgePanel::_rebuildList() {
    const L* l = L::of(this);
    if (!l) return;
    const ThemeTokens& t = _context.theme.tokens();
    const QColor error = _context.theme.colours().error;
    const QColor text = QColor::fromRgba(t.textPrimary), muted = QColor::fromRgba(t.textMuted);
    // A banned account's avatar uses the error colour at 30 percent opacity; any other account's
    // uses background3.
    QColor bannedFill = error;
    bannedFill.setAlphaF(0.3);
    // A tile stays while its account is in the results, so the list keeps its scroll position and a click the
    // sync follows outlives it.
    for (const AppUser& u : _users) {
        const QString id = u.id;
        // The tile for this id is reused when one exists; otherwise the lambda creates it inside
        // the list's holder.
        UserTile* tile = _userTiles.take<UserTile>(id, [&] {
            return new UserTile(
                [this, id] {
                    const auto found =
                        std::find_if(_users.begin(), _users.end(), [&](const AppUser& user) { return user.id == id; });
                    if (found != _users.end()) detach(_select(*found));
                },
                _list->parentWidget());
        });
        const QString subtitle =
            u.banned ? l->adminTileBanned() + u.role : QString::number(u.badges.size()) + l->adminTileBadges() + u.role;
        tile->set({display::handle(u.username, u.tag), subtitle, _selected && _selected->id == id,
                   u.banned ? bannedFill : QColor::fromRgba(t.background3), text, muted,
                   QColor::fromRgba(t.background3), t.cornerRadius});
    }
    placeInOrder(_list, _userTiles.finish());
}

void AdminBadgePanel::_rebuildDetail() {
    // The pane is built anew: the control that had the keyboard focus gets it back in the new pane. The ban
    // button's place is the unban button's once the account is banned, and the other way round.
    QString focused;
    // Focus is remembered by object name only, and only for a control in the old pane outside the
    // badge grid. The grid survives the rebuild, so it keeps its own focus.
    QWidget* had = QApplication::focusWidget();
    if (had && _detail && _detail->isAncestorOf(had) && !(_grid && _grid->isAncestorOf(had)))
        focused = had->objectName();
    _buildDetail();
    if (focused.isEmpty() || !_detail) return;
    QWidget* again = _detail->findChild<QWidget*>(focused);
    if (!again && focused == u"adminBan") again = _detail->findChild<QWidget*>(QStringLiteral("adminUnban"));
    if (!again && focused == u"adminUnban") again = _detail->findChild<QWidget*>(QStringLiteral("adminBan"));
    // A control that is missing from the new pane or disabled, such as the ban button before the
    // detail loads, passes the focus to the pane itself, so the focus stays inside the panel.
    if (!again || !again->isEnabled()) again = _detail;
    again->setFocus(Qt::OtherFocusReason);
}

void AdminBadgePanel::_buildDetail() {
    const L* l = L::of(this);
    if (!l) return;
    const ThemeTokens& t = _context.theme.tokens();
    const QColor error = _context.theme.colours().error;
    const QColor text = QColor::fromRgba(t.textPrimary), muted = QColor::fromRgba(t.textMuted);

    // The grid outlives the rebuilds of the pane, so a granted tile fades instead of jumping.
    if (!_grid) {
        _grid = new BadgeGrid;
        // Created and connected only once, so the rebuilds add no second connection to a badge
        // click.
        connect(_grid, &BadgeGrid::tileClicked, this, [this](const Badge& b) { detach(toggleBadge(b)); });
    }
    _grid->setLook({QColor::fromRgba(t.background3), text, muted, t.cornerRadius, l->adminBadgeGranted(),
                    l->adminBadgeClickToGrant()});
    QSet<QString> granted;
    if (_selected)
        for (const Badge& b : _selected->badges) granted.insert(b.id);
    // With no user selected the granted set is empty, so the grid marks nothing.
    _grid->setBadges(_catalog, granted);

    if (!_badgeScroll) {
        _badgeScroll = new QScrollArea;
        _badgeScroll->setObjectName(QStringLiteral("adminBadgeScroll"));
        _badgeScroll->setFrameShape(QFrame::NoFrame);
        _badgeScroll->setWidgetResizable(true);
        _badgeScroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->addWidget(_grid);
        holderLayout->addStretch();
        _badgeScroll->setWidget(holder);
    }
    // The scroll area is taken out before the old pane is deleted; otherwise it and the grid would
    // be deleted along with their parent.
    _badgeScroll->setParent(nullptr);
    delete _detail;
    _detail = new QWidget(_detailHost);
    // The new pane takes the deleted pane's place in the detail layout.
    _detailLayout->addWidget(_detail);
    auto* column = new QVBoxLayout(_detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (!_selected) {
        QLabel* hint = label(l->adminSelectUser(), 14, QFont::Normal, muted, _detail);
        hint->setObjectName(QStringLiteral("adminSelectHint"));
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint, 1);
        // With nothing selected, the scroll area is kept hidden under the new pane, so it has a
        // parent again until the next rebuild.
        _badgeScroll->hide();
        _badgeScroll->setParent(_detail);
        return;
    }
    const AppUser& u = *_selected;
    // Ban and premium come from the detail, so both read false until it loads.
    const bool banned = _detailFlag("banned");
    const bool premium = _detailFlag("isPremium");

    auto* headline = new QHBoxLayout;
    headline->setSpacing(8);
    auto* handle = new ElidingLabel(_detail);
    // It takes the room it needs beside the mark, and gives up its end only where the row is too narrow.
    handle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    handle->setText(display::handle(u.username, u.tag));
    setPixelSize(handle, 20, QFont::Bold);
    setStyleSheetIfChanged(handle, QStringLiteral("color: %1;").arg(hexArgb(text)));
    handle->setObjectName(QStringLiteral("adminHandle"));
    headline->addWidget(handle);
    if (banned) {
        const QColor onError = _context.theme.colours().onError;
        QLabel* mark = label(l->adminBanned(), 11, QFont::Bold, onError, _detail);
        mark->setObjectName(QStringLiteral("adminBannedMark"));
        mark->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px;")
                                .arg(hexArgb(onError), hexArgb(error)));
        headline->addWidget(mark);
    }
    headline->addStretch();
    column->addLayout(headline);

    if (_userDetail) {
        auto reason = _userDetail->find("bannedReason");
        if (reason != _userDetail->end() && !reason->is_null()) {
            // A reason that is not a string is shown as its JSON text.
            const QString why =
                reason->is_string() ? json::toQString(reason->get<std::string>()) : json::toQString(reason->dump());
            QLabel* line = label(l->adminReason() + why, 12, QFont::Normal, muted, _detail);
            line->setObjectName(QStringLiteral("adminReason"));
            column->addWidget(line);
        }
    }

    if (_detailFailed) {
        auto* failedRow = new QHBoxLayout;
        QLabel* failed = label(l->adminDetailFailed(), 12, QFont::Normal, error, _detail);
        failed->setObjectName(QStringLiteral("adminDetailFailed"));
        failedRow->addWidget(failed);
        QPushButton* retry = textButton(l->adminRetry(), _detail);
        retry->setObjectName(QStringLiteral("adminDetailRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { detach(retryDetail()); });
        failedRow->addWidget(retry);
        failedRow->addStretch();
        column->addLayout(failedRow);
    }

    auto* roleRow = new QHBoxLayout;
    QLabel* role = label(l->adminRole() + u.role, 14, QFont::Normal, muted, _detail);
    role->setObjectName(QStringLiteral("adminRoleLine"));
    roleRow->addWidget(role);
    QPushButton* roleButton = textButton(u.role == u"ADMIN" ? l->adminRevokeAdmin() : l->adminGrantAdmin(), _detail);
    roleButton->setObjectName(QStringLiteral("adminRoleButton"));
    connect(roleButton, &QPushButton::clicked, this, [this] { detach(toggleRole()); });
    roleRow->addWidget(roleButton);
    roleRow->addStretch();
    column->addLayout(roleRow);

    auto* premiumRow = new QHBoxLayout;
    QLabel* premiumLine = label(premium ? l->adminPremiumActive() : l->adminPremiumNone(), 14, QFont::Normal,
                                premium ? argb(fixed_palette::gold) : muted, _detail);
    premiumLine->setObjectName(QStringLiteral("adminPremiumLine"));
    premiumRow->addWidget(premiumLine);
    QPushButton* premiumButton = textButton(premium ? l->adminRevokePremium() : l->adminGrantPremium(), _detail);
    premiumButton->setObjectName(QStringLiteral("adminPremiumButton"));
    // Premium and ban need the current flag, and editing would start from empty fields, so these
    // buttons stay disabled until the detail loads. Unban, log out and tag change do not wait for
    // it.
    premiumButton->setEnabled(_userDetail.has_value());
    connect(premiumButton, &QPushButton::clicked, this, [this] { detach(togglePremium()); });
    premiumRow->addWidget(premiumButton);
    premiumRow->addStretch();
    column->addLayout(premiumRow);

    auto* actions = new QWidget(_detail);
    auto* flow = new FlowLayout(actions, 8);
    auto outlined = [&](const QString& caption, char32_t icon, const QColor& color, const char* name) {
        auto* b = new QPushButton(MaterialIcon::icon(icon, color, 18), caption, actions);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("outlined", true);
        b->setCursor(Qt::PointingHandCursor);
        // Buttons in the accent colour keep the style sheet's outlined look. Any other colour,
        // here the error colour, is applied to their text and border.
        if (color != QColor::fromRgba(t.accent))
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(hexArgb(color)));
        flow->addWidget(b);
        return b;
    };
    const QColor accent = QColor::fromRgba(t.accent);
    // Ban and unban take the same place in the row, and the detail's banned flag decides which one
    // shows.
    if (banned) {
        connect(outlined(l->adminUnban(), icons::checkCircle, accent, "adminUnban"), &QPushButton::clicked, this,
                [this] { detach(unban()); });
    } else {
        QPushButton* banButton = outlined(l->adminBan(), icons::gavel, error, "adminBan");
        banButton->setEnabled(_userDetail.has_value());
        connect(banButton, &QPushButton::clicked, this, [this] { detach(ban()); });
    }
    connect(outlined(l->adminLogOutEverywhere(), icons::logout, accent, "adminLogOut"), &QPushButton::clicked, this,
            [this] { detach(logOutEverywhere()); });
    QPushButton* editButton = outlined(l->adminEditProfile(), icons::edit, accent, "adminEditProfile");
    editButton->setEnabled(_userDetail.has_value());
    connect(editButton, &QPushButton::clicked, this, [this] { detach(editProfile()); });
    connect(outlined(l->adminChangeTag(), icons::tag, accent, "adminChangeTag"), &QPushButton::clicked, this,
            [this] { detach(changeTag()); });
    column->addWidget(actions);

    if (_userDetail) {
        auto devices = _userDetail->find("devices");
        if (devices != _userDetail->end() && devices->is_array()) {
            QLabel* heading =
                label(l->adminDevices() + QString::number(devices->size()) + u')', 11, QFont::Bold, muted, _detail);
            heading->setObjectName(QStringLiteral("adminDevicesHeading"));
            column->addWidget(heading);
            for (const Json& d : *devices) {
                auto textOf = [&d](const char* key) {
                    auto it = d.find(key);
                    return it != d.end() && it->is_string() ? json::toQString(it->get<std::string>()) : QString();
                };
                auto revoked = d.find("revokedAt");
                QString line = textOf("platform") + QStringLiteral(" · ") + textOf("name");
                // A device with any non-null revokedAt is marked revoked.
                if (revoked != d.end() && !revoked->is_null()) line += l->adminRevoked();
                QLabel* device = label(line, 12, QFont::Normal, muted, _detail);
                device->setObjectName(QStringLiteral("adminDevice"));
                column->addWidget(device);
            }
        }
    }

    auto* catalogRow = new QHBoxLayout;
    catalogRow->setContentsMargins(0, 8, 0, 0);
    catalogRow->addWidget(label(l->adminBadgeCatalog(), 14, QFont::Bold, text, _detail));
    catalogRow->addStretch();
    QPushButton* create = textButton(l->adminNewBadge(), _detail);
    create->setObjectName(QStringLiteral("adminNewBadge"));
    create->setIcon(MaterialIcon::icon(icons::add, accent, 18));
    connect(create, &QPushButton::clicked, this, [this] { detach(newBadge()); });
    catalogRow->addWidget(create);
    column->addLayout(catalogRow);

    // The kept scroll area goes back in at the end of the pane and takes the remaining height.
    _badgeScroll->setParent(_detail);
    column->addWidget(_badgeScroll, 1);
    _badgeScroll->show();
}
