/*
 * Shows a server's invites as a list of cards, each with its code, a line of uses and expiry, and
 * buttons to copy the code or revoke the invite, plus a dialog that creates an invite with a
 * chosen expiry and use limit. The tab loads the list once at construction, and creating or
 * revoking an invite loads it again. _showState rebuilds the whole view from `_invites`,
 * `_creating` and `_error`, keeping a card through the keyed rows while its invite's serialized
 * JSON is unchanged. The invite_line helpers read the invite JSON, treating missing or mistyped
 * fields as absent, and compose each card's line in the active language and the tab's time zone.
 * The create dialog closes with its choice as a QVariantMap, which limitsFrom turns back into
 * InviteLimits.
 */
#include "screens/server/invites_tab.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/server/server_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/bottom_message.h"
#include "widgets/failure_text.h"
#include "widgets/keyed_rows.h"
#include "widgets/material_icon.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_spinner.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace invite_line {
namespace {
// Returns nothing for a non-object invite, a missing key, or a value that is not an integer (a
// float like 3.0 or a string "3").
std::optional<std::int64_t> wholeNumber(const Json& invite, const char* key) {
    if (!invite.is_object()) return std::nullopt;
    auto it = invite.find(key);
    if (it == invite.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}
}  // namespace

// A missing or mistyped use count reads as 0.
std::int64_t uses(const Json& invite) {
    return wholeNumber(invite, "uses").value_or(0);
}
// No value means the invite has no use limit.
std::optional<std::int64_t> maxUses(const Json& invite) {
    return wholeNumber(invite, "maxUses");
}

// An invite without `expiresAt` never expires, and neither does one whose moment fails to parse.
bool expired(const Json& invite, const ServiceTime& now) {
    const auto at = json::stringIfPresent(invite, "expiresAt");
    if (!at) return false;
    const auto moment = ServiceTime::parse(*at, QTimeZone::utc());
    // The comparison is strict, so an invite is not yet expired at exactly its expiry moment.
    return moment && *moment < now;
}

bool exhausted(const Json& invite) {
    const auto limit = maxUses(invite);
    // With uses 10 and maxUses 10 the invite is exhausted; with maxUses 0 it is exhausted at 0
    // uses; with no limit it never is.
    return limit && uses(invite) >= *limit;
}

// Uses 3 with maxUses 10 and no expiry give the parts "3/10" (inside the used text) and "never
// expires", joined with " · ". Without a limit the count stands alone as "3".
QString text(const Json& invite, const L& l, const ServiceTime& now, const QTimeZone& zone) {
    QString used = QString::number(uses(invite));
    if (const auto limit = maxUses(invite)) used += u'/' + QString::number(*limit);
    QStringList parts{l.invitesUsed(used)};
    const auto at = json::stringIfPresent(invite, "expiresAt");
    if (!at) {
        parts << l.invitesNeverExpires();
    } else if (expired(invite, now)) {
        parts << l.invitesExpired();
    } else {
        // A moment without an offset is read as the service's, which writes UTC.
        const auto moment = ServiceTime::parse(*at, QTimeZone::utc());
        // A moment that does not parse is shown as the raw string from the service.
        parts << l.invitesExpires(moment ? moment->format(zone) : *at);
    }
    // Exhaustion is added independently of expiry, so one line can say both expired and exhausted.
    if (exhausted(invite)) parts << l.invitesExhausted();
    return parts.join(QStringLiteral(" · "));
}

}  // namespace invite_line

// ---------------------------------------------------------------- the create dialog

CreateInviteDialog::CreateInviteDialog(const L& l, QWidget* parent)
    : FormDialog(l.invitesNewInvite(), parent), _expiry(new QComboBox(this)), _useLimit(new QComboBox(this)) {
    setObjectName(QStringLiteral("createInviteDialog"));
    _expiry->setObjectName(QStringLiteral("expiresAfter"));
    _useLimit->setObjectName(QStringLiteral("useLimit"));
    // The item data holds hours (1, 24, 168), and "never" holds an invalid QVariant, which
    // limits() reads as no expiry.
    _expiry->addItem(l.invitesOneHour(), 1);
    _expiry->addItem(l.invitesOneDay(), 24);
    _expiry->addItem(l.invitesOneWeek(), 168);
    _expiry->addItem(l.invitesNever(), QVariant());
    // The defaults are one day and no use limit.
    _expiry->setCurrentIndex(1);
    _useLimit->addItem(l.invitesUnlimited(), QVariant());
    _useLimit->addItem(l.invitesOneUse(), 1);
    _useLimit->addItem(l.invitesTenUses(), 10);
    _useLimit->addItem(l.invitesHundredUses(), 100);
    _useLimit->setCurrentIndex(0);
    // Each caption row is followed by its combo box.
    for (auto [caption, field] :
         {std::pair{l.invitesExpiresAfter(), _expiry}, std::pair{l.invitesUseLimit(), _useLimit}}) {
        QLabel* label = server_style::caption(this);
        label->setText(caption);
        addRow(label);
        addRow(field);
    }
    addCancel(l.invitesCancel())->setObjectName(QStringLiteral("cancel"));
    _createButton = addAction(l.invitesCreateAction(), true);
    _createButton->setObjectName(QStringLiteral("create"));
    // The dialog closes with a map that always has both keys; an absent limit is stored as an
    // invalid QVariant under its key.
    connect(_createButton, &QPushButton::clicked, this, [this] {
        const ApiClient::InviteLimits chosen = limits();
        auto put = [](const std::optional<std::int64_t>& v) { return v ? QVariant(qlonglong(*v)) : QVariant(); };
        OverlayHost::close(this, QVariantMap{{QStringLiteral("maxUses"), put(chosen.maxUses)},
                                             {QStringLiteral("expiresInHours"), put(chosen.expiresInHours)}});
    });
}

std::optional<ApiClient::InviteLimits> CreateInviteDialog::limitsFrom(const QVariant& answer) {
    // Cancel or dismissal gives a non-map answer, which yields nothing, so no invite is created.
    if (answer.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = answer.toMap();
    auto get = [&map](const char* key) -> std::optional<std::int64_t> {
        // A missing key and a stored invalid value both read as no limit.
        const QVariant v = map.value(QLatin1String(key));
        if (!v.isValid()) return std::nullopt;
        return v.toLongLong();
    };
    return ApiClient::InviteLimits{.maxUses = get("maxUses"), .expiresInHours = get("expiresInHours")};
}

ApiClient::InviteLimits CreateInviteDialog::limits() const {
    auto read = [](const QComboBox* box) -> std::optional<std::int64_t> {
        const QVariant v = box->currentData();
        if (!v.isValid()) return std::nullopt;
        return v.toLongLong();
    };
    // Choosing "ten uses" and "one week" gives maxUses 10 and expiresInHours 168.
    return {.maxUses = read(_useLimit), .expiresInHours = read(_expiry)};
}

// ---------------------------------------------------------------- the card

InviteCard::InviteCard(Json invite, const QString& line, QWidget* parent)
    : QWidget(parent), _invite(std::move(invite)) {
    setObjectName(QStringLiteral("inviteCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // A missing or non-string code gives an empty label instead of failing.
    const auto code = _invite.is_object() && _invite.contains("code") && _invite["code"].is_string()
                          ? json::toQString(_invite["code"].get<std::string>())
                          : QString();
    _code = form_dialog::plainLabel(code, this);
    _code->setObjectName(QStringLiteral("inviteCode"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setWeight(QFont::Bold);
    mono.setPixelSize(15);
    _code->setFont(mono);
    _code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _line = form_dialog::plainLabel(line, this);
    _line->setObjectName(QStringLiteral("inviteLine"));
    _line->setProperty("muted", true);
    // In a narrow window the line of uses and expiry goes on under itself rather than hold the tab wide.
    _line->setWordWrap(true);
    // The Ignored horizontal policy lets the layout give the label less width than its unwrapped
    // text, which is what makes the wrapping take effect.
    QSizePolicy wraps = _line->sizePolicy();
    wraps.setHorizontalPolicy(QSizePolicy::Ignored);
    _line->setSizePolicy(wraps);
    text->addWidget(_code);
    text->addWidget(_line);
    row->addLayout(text, 1);
    _copy = new QToolButton(this);
    _copy->setObjectName(QStringLiteral("copyCode"));
    _copy->setAutoRaise(true);
    _copy->setCursor(Qt::PointingHandCursor);
    _copy->setIconSize({20, 20});
    _revoke = new QToolButton(this);
    _revoke->setObjectName(QStringLiteral("revoke"));
    _revoke->setAutoRaise(true);
    _revoke->setCursor(Qt::PointingHandCursor);
    _revoke->setIconSize({20, 20});
    row->addWidget(_copy);
    row->addWidget(_revoke);
    // The card only emits signals; the tab connects them to the clipboard and to the revoke
    // request.
    connect(_copy, &QToolButton::clicked, this, &InviteCard::copyCode);
    connect(_revoke, &QToolButton::clicked, this, &InviteCard::revoke);
}

// Called on every _showState, so kept cards also get the current language and theme colours.
void InviteCard::setTexts(const QString& line, const L& l, const QColor& iconColor, const QColor& revokeColor) {
    _line->setText(line);
    _copy->setToolTip(l.invitesCopyCode());
    _revoke->setToolTip(l.invitesRevoke());
    _copy->setIcon(MaterialIcon::icon(icons::copy, iconColor, 20));
    _revoke->setIcon(MaterialIcon::icon(icons::delete_, revokeColor, 20));
}

// ---------------------------------------------------------------- the tab

InvitesTab::InvitesTab(AppContext& context, ServerModel server, QWidget* parent)
    : LocalisedWidget(context.locale, parent), _context(context), _server(std::move(server)) {
    setObjectName(QStringLiteral("InvitesTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 16, 24, 16);
    outer->setSpacing(8);

    auto* header = new QHBoxLayout;
    _title = server_style::caption(this);
    header->addWidget(_title);
    header->addStretch(1);
    _createSpinner = new ProgressSpinner(this);
    _createSpinner->setFixedSize(20, 20);
    _createSpinner->hide();
    header->addWidget(_createSpinner);
    _createButton = new QPushButton(this);
    _createButton->setObjectName(QStringLiteral("createInvite"));
    _createButton->setCursor(Qt::PointingHandCursor);
    // A filled button: its icon in the colour of its words.
    _createButton->setIcon(MaterialIcon::icon(icons::add, _context.theme.colours().onAccent, 18));
    header->addWidget(_createButton);
    outer->addLayout(header);
    // The button is disabled while `_creating` is set, so one creation runs at a time.
    connect(_createButton, &QPushButton::clicked, this, [this] { detach(_showCreateDialog()); });

    _errorLabel = form_dialog::errorLine(this);
    outer->addWidget(_errorLabel);

    _spinner = new ProgressSpinner(this);
    // This spinner stays visible while `_invites` is unset, that is, until a load succeeds.
    outer->addWidget(_spinner, 0, Qt::AlignHCenter);
    _empty = form_dialog::plainLabel(QString(), this);
    _empty->setObjectName(QStringLiteral("invitesEmpty"));
    _empty->setProperty("muted", true);
    outer->addWidget(_empty);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    _list = new QVBoxLayout(holder);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(4);
    // The stretch keeps the cards packed at the top of the scroll area.
    _list->addStretch(1);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    retranslateNow();
    // The load is not awaited; its result reaches the view through _showState.
    detach(_load());
}

// The expiry lines are rendered again in the new zone.
void InvitesTab::setTimeZone(const QTimeZone& zone) {
    _zone = zone;
    _showState();
}

void InvitesTab::retranslate(const L& l) {
    _title->setText(l.invitesTitle());
    _createButton->setText(l.invitesCreate());
    _empty->setText(l.invitesEmpty());
    // The stored source decides between the create-failed and load-failed message, and the text is
    // rebuilt in the active language.
    if (_errorSource)
        _error = _errorSource->creation ? l.invitesCreateFailed(_errorSource->detail)
                                        : l.invitesLoadFailed(_errorSource->detail);
    _showState();
}

// Going through retranslate both builds the localised message and shows it.
void InvitesTab::_setError(QString detail, bool creation) {
    _errorSource = ErrorSource{std::move(detail), creation};
    retranslate(texts());
}

void InvitesTab::_showState() {
    const L& l = texts();
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    _createButton->setEnabled(!_creating);
    _createSpinner->setVisible(_creating);
    // An unset `_invites` means not loaded yet, which differs from an empty list: only an empty
    // list shows the empty note.
    _spinner->setVisible(!_invites);
    _empty->setVisible(_invites && _invites->empty());

    // The clock is read once, so every card in one pass is compared against the same moment.
    const ServiceTime now{_context.state.clock().nowMicros()};
    if (_invites) {
        for (const Json& invite : *_invites) {
            const QString line = invite_line::text(invite, l, now, _zone);
            // A card whose invite is the same object is kept; any change gives a new card.
            InviteCard* card = _keyed.take(QString::fromUtf8(json::serialize(invite)), [&] {
                auto* made = new InviteCard(invite, line, _list->parentWidget());
                connect(made, &InviteCard::copyCode, this, [this, made] {
                    // Copies the code label's text, which is the code as shown on the card.
                    QGuiApplication::clipboard()->setText(made->code()->text());
                    BottomMessage::show(this, texts().invitesCodeCopied(), BottomMessage::kDefaultDuration,
                                        _context.state.clock());
                });
                connect(made, &InviteCard::revoke, this, [this, made] {
                    const Json& inv = made->invite();
                    // An invite without a string id cannot be revoked, and the click does nothing.
                    if (inv.contains("id") && inv["id"].is_string())
                        detach(_revoke(json::toQString(inv["id"].get<std::string>())));
                });
                return made;
            });
            card->setTexts(line, l, QColor::fromRgba(_context.theme.tokens().textPrimary),
                           _context.theme.colours().error);
        }
    }
    // `_cards` holds the cards of this pass, and placeInOrder arranges the list layout to match
    // them.
    _cards = _keyed.finish();
    placeInOrder(_list, _cards);
}

QCoro::Task<> InvitesTab::_load() {
    QPointer self(this);
    ApiClient& api = _context.state.api;
    std::optional<QString> failure;
    std::vector<Json> list;
    try {
        auto request = api.listInvites(_server.id);
        ApiResponse reply = co_await request;
        // A body that is not an array, or an item that is not an object, is reported through
        // json::typeError and handled by the catch below like a network failure.
        if (!reply.body.is_array()) json::typeError("invites", "list", reply.body);
        for (const Json& item : reply.body) {
            if (!item.is_object()) json::typeError("invites", "list of objects", item);
            list.push_back(item);
        }
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return;
    // On failure the previously loaded list stays as it was and only the error line changes.
    if (failure) {
        _setError(*failure, false);
        co_return;
    }
    _invites = std::move(list);
    _showState();
}

QCoro::Task<> InvitesTab::_showCreateDialog() {
    QPointer self(this);
    // The dialog is built with the current texts and is not translated again while it is open.
    auto* dialog = new CreateInviteDialog(texts());
    const ThemeTokens& t = _context.theme.tokens();
    // The combo boxes take their colours from the current theme tokens: background, text and edge.
    dialog->setStyleSheet(
        QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 6px 10px; } QComboBox QAbstractItemView { background: %1; color: %2;"
                       " selection-background-color: %3; }")
            .arg(hexArgb(argb(t.background1)), hexArgb(argb(t.textPrimary)), hexArgb(_context.theme.colours().edge)));
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant answer = co_await shown;
    const auto limits = CreateInviteDialog::limitsFrom(answer);
    // No limits (cancel or dismissal), or a destroyed tab, ends here without a request.
    if (!self || !limits) co_return;
    auto creation = _create(*limits);
    co_await creation;
}

QCoro::Task<> InvitesTab::_create(ApiClient::InviteLimits limits) {
    QPointer self(this);
    // The button stays disabled and the header spinner shows until both the creation and the
    // reload have finished.
    _creating = true;
    _showState();
    ApiClient& api = _context.state.api;
    std::optional<QString> failure;
    try {
        auto request = api.createInvite(_server.id, limits);
        co_await request;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return;
    // A successful creation reloads the list, so the new invite appears as a card.
    if (!failure) {
        auto reload = _load();
        co_await reload;
        if (!self) co_return;
    } else {
        _setError(*failure, true);
    }
    // Reached after success or failure alike, as long as the tab still exists.
    _creating = false;
    _showState();
}

QCoro::Task<> InvitesTab::_revoke(QString inviteId) {
    QPointer self(this);
    // After a revoke the list is loaded again, so the revoked invite's card disappears.
    auto request = _context.state.api.revokeInvite(inviteId);
    co_await request;
    if (!self) co_return;
    auto reload = _load();
    co_await reload;
}
