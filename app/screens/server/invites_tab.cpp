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
std::optional<std::int64_t> wholeNumber(const Json& invite, const char* key) {
    if (!invite.is_object()) return std::nullopt;
    auto it = invite.find(key);
    if (it == invite.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}
}  // namespace

std::int64_t uses(const Json& invite) {
    return wholeNumber(invite, "uses").value_or(0);
}
std::optional<std::int64_t> maxUses(const Json& invite) {
    return wholeNumber(invite, "maxUses");
}

bool expired(const Json& invite, const ServiceTime& now) {
    const auto at = json::stringIfPresent(invite, "expiresAt");
    if (!at) return false;
    const auto moment = ServiceTime::parse(*at, QTimeZone::utc());
    return moment && *moment < now;
}

bool exhausted(const Json& invite) {
    const auto limit = maxUses(invite);
    return limit && uses(invite) >= *limit;
}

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
        parts << l.invitesExpires(moment ? moment->format(zone) : *at);
    }
    if (exhausted(invite)) parts << l.invitesExhausted();
    return parts.join(QStringLiteral(" · "));
}

}  // namespace invite_line

// ---------------------------------------------------------------- the create dialog

CreateInviteDialog::CreateInviteDialog(const L& l, QWidget* parent)
    : admin_dialogs::DialogFrame(l.invitesNewInvite(), parent),
      expiry_(new QComboBox(this)),
      useLimit_(new QComboBox(this)) {
    setObjectName(QStringLiteral("createInviteDialog"));
    expiry_->setObjectName(QStringLiteral("expiresAfter"));
    useLimit_->setObjectName(QStringLiteral("useLimit"));
    expiry_->addItem(l.invitesOneHour(), 1);
    expiry_->addItem(l.invitesOneDay(), 24);
    expiry_->addItem(l.invitesOneWeek(), 168);
    expiry_->addItem(l.invitesNever(), QVariant());
    expiry_->setCurrentIndex(1);
    useLimit_->addItem(l.invitesUnlimited(), QVariant());
    useLimit_->addItem(l.invitesOneUse(), 1);
    useLimit_->addItem(l.invitesTenUses(), 10);
    useLimit_->addItem(l.invitesHundredUses(), 100);
    useLimit_->setCurrentIndex(0);
    for (auto [caption, field] :
         {std::pair{l.invitesExpiresAfter(), expiry_}, std::pair{l.invitesUseLimit(), useLimit_}}) {
        QLabel* label = server_style::caption(this);
        label->setText(caption);
        addRow(label);
        addRow(field);
    }
    addCancel(l.invitesCancel())->setObjectName(QStringLiteral("cancel"));
    create_ = addButton(l.invitesCreateAction(), true);
    create_->setObjectName(QStringLiteral("create"));
    connect(create_, &QPushButton::clicked, this, [this] {
        const ApiClient::InviteLimits chosen = limits();
        auto put = [](const std::optional<std::int64_t>& v) { return v ? QVariant(qlonglong(*v)) : QVariant(); };
        OverlayHost::close(this, QVariantMap{{QStringLiteral("maxUses"), put(chosen.maxUses)},
                                             {QStringLiteral("expiresInHours"), put(chosen.expiresInHours)}});
    });
}

std::optional<ApiClient::InviteLimits> CreateInviteDialog::limitsFrom(const QVariant& answer) {
    if (answer.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = answer.toMap();
    auto get = [&map](const char* key) -> std::optional<std::int64_t> {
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
    return {.maxUses = read(useLimit_), .expiresInHours = read(expiry_)};
}

// ---------------------------------------------------------------- the card

InviteCard::InviteCard(Json invite, const QString& line, QWidget* parent)
    : QWidget(parent), invite_(std::move(invite)) {
    setObjectName(QStringLiteral("inviteCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    const auto code = invite_.is_object() && invite_.contains("code") && invite_["code"].is_string()
                          ? json::toQString(invite_["code"].get<std::string>())
                          : QString();
    code_ = server_style::plainLabel(code, this);
    code_->setObjectName(QStringLiteral("inviteCode"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setWeight(QFont::Bold);
    mono.setPixelSize(15);
    code_->setFont(mono);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line_ = server_style::plainLabel(line, this);
    line_->setObjectName(QStringLiteral("inviteLine"));
    line_->setProperty("muted", true);
    text->addWidget(code_);
    text->addWidget(line_);
    row->addLayout(text, 1);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("copyCode"));
    copy_->setAutoRaise(true);
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setIconSize({20, 20});
    revoke_ = new QToolButton(this);
    revoke_->setObjectName(QStringLiteral("revoke"));
    revoke_->setAutoRaise(true);
    revoke_->setCursor(Qt::PointingHandCursor);
    revoke_->setIconSize({20, 20});
    revoke_->setIcon(MaterialIcon::icon(icons::delete_, server_style::kDanger, 20));
    row->addWidget(copy_);
    row->addWidget(revoke_);
    connect(copy_, &QToolButton::clicked, this, &InviteCard::copyCode);
    connect(revoke_, &QToolButton::clicked, this, &InviteCard::revoke);
}

void InviteCard::setTexts(const QString& line, const L& l, const QColor& iconColor) {
    line_->setText(line);
    copy_->setToolTip(l.invitesCopyCode());
    revoke_->setToolTip(l.invitesRevoke());
    copy_->setIcon(MaterialIcon::icon(icons::copy, iconColor, 20));
}

// ---------------------------------------------------------------- the tab

InvitesTab::InvitesTab(AppContext& context, ServerModel server, QWidget* parent)
    : LocalisedWidget(context.locale, parent), context_(context), server_(std::move(server)) {
    setObjectName(QStringLiteral("InvitesTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 16, 24, 16);
    outer->setSpacing(8);

    auto* header = new QHBoxLayout;
    title_ = server_style::caption(this);
    header->addWidget(title_);
    header->addStretch(1);
    createSpinner_ = new ProgressSpinner(this);
    createSpinner_->setFixedSize(20, 20);
    createSpinner_->hide();
    header->addWidget(createSpinner_);
    create_ = new QPushButton(this);
    create_->setObjectName(QStringLiteral("createInvite"));
    create_->setCursor(Qt::PointingHandCursor);
    create_->setIcon(MaterialIcon::icon(icons::add, QColor::fromRgba(context_.theme.tokens().textPrimary), 18));
    header->addWidget(create_);
    outer->addLayout(header);
    connect(create_, &QPushButton::clicked, this, [this] { detach(_showCreateDialog()); });

    errorLabel_ = server_style::errorLine(this);
    outer->addWidget(errorLabel_);

    spinner_ = new ProgressSpinner(this);
    outer->addWidget(spinner_, 0, Qt::AlignHCenter);
    empty_ = server_style::plainLabel(QString(), this);
    empty_->setObjectName(QStringLiteral("invitesEmpty"));
    empty_->setProperty("muted", true);
    outer->addWidget(empty_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(4);
    list_->addStretch(1);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    retranslateNow();
    detach(_load());
}

void InvitesTab::setTimeZone(const QTimeZone& zone) {
    zone_ = zone;
    showState();
}

void InvitesTab::retranslate(const L& l) {
    title_->setText(l.invitesTitle());
    create_->setText(l.invitesCreate());
    empty_->setText(l.invitesEmpty());
    if (errorSource_)
        error_ = errorSource_->creation ? l.invitesCreateFailed(errorSource_->detail)
                                        : l.invitesLoadFailed(errorSource_->detail);
    showState();
}

void InvitesTab::setError(QString detail, bool creation) {
    errorSource_ = ErrorSource{std::move(detail), creation};
    retranslate(texts());
}

void InvitesTab::showState() {
    const L& l = texts();
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    create_->setEnabled(!creating_);
    createSpinner_->setVisible(creating_);
    spinner_->setVisible(!invites_);
    empty_->setVisible(invites_ && invites_->empty());

    const ServiceTime now{context_.state.clock().nowMicros()};
    if (invites_) {
        for (const Json& invite : *invites_) {
            const QString line = invite_line::text(invite, l, now, zone_);
            // A card whose invite is the same object is kept; any change gives a new card.
            InviteCard* card = keyed_.take(QString::fromUtf8(json::serialize(invite)), [&] {
                auto* made = new InviteCard(invite, line, list_->parentWidget());
                connect(made, &InviteCard::copyCode, this, [this, made] {
                    QGuiApplication::clipboard()->setText(made->code()->text());
                    BottomMessage::show(this, texts().invitesCodeCopied(), BottomMessage::kDefaultDuration,
                                        context_.state.clock());
                });
                connect(made, &InviteCard::revoke, this, [this, made] {
                    const Json& inv = made->invite();
                    if (inv.contains("id") && inv["id"].is_string())
                        detach(_revoke(json::toQString(inv["id"].get<std::string>())));
                });
                return made;
            });
            card->setTexts(line, l, QColor::fromRgba(context_.theme.tokens().textPrimary));
        }
    }
    cards_ = keyed_.finish();
    placeInOrder(list_, cards_);
}

QCoro::Task<> InvitesTab::_load() {
    QPointer self(this);
    ApiClient& api = context_.state.api;
    std::optional<QString> failure;
    std::vector<Json> list;
    try {
        auto request = api.listInvites(server_.id);
        ApiResponse reply = co_await request;
        if (!reply.body.is_array()) json::typeError("invites", "list", reply.body);
        for (const Json& item : reply.body) {
            if (!item.is_object()) json::typeError("invites", "list of objects", item);
            list.push_back(item);
        }
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return;
    if (failure) {
        setError(*failure, false);
        co_return;
    }
    invites_ = std::move(list);
    showState();
}

QCoro::Task<> InvitesTab::_showCreateDialog() {
    QPointer self(this);
    auto* dialog = new CreateInviteDialog(texts());
    const ThemeTokens& t = context_.theme.tokens();
    dialog->setStyleSheet(
        QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 6px 10px; } QComboBox QAbstractItemView { background: %1; color: %2;"
                       " selection-background-color: %3; }")
            .arg(QColor::fromRgba(t.background1).name(), QColor::fromRgba(t.textPrimary).name(),
                 QColor::fromRgba(t.background3).name()));
    auto shown = OverlayHost::of(this)->showDialog(dialog);
    const QVariant answer = co_await shown;
    const auto limits = CreateInviteDialog::limitsFrom(answer);
    if (!self || !limits) co_return;
    auto creation = _create(*limits);
    co_await creation;
}

QCoro::Task<> InvitesTab::_create(ApiClient::InviteLimits limits) {
    QPointer self(this);
    creating_ = true;
    showState();
    ApiClient& api = context_.state.api;
    std::optional<QString> failure;
    try {
        auto request = api.createInvite(server_.id, limits);
        co_await request;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return;
    if (!failure) {
        auto reload = _load();
        co_await reload;
        if (!self) co_return;
    } else {
        setError(*failure, true);
    }
    creating_ = false;
    showState();
}

QCoro::Task<> InvitesTab::_revoke(QString inviteId) {
    QPointer self(this);
    auto request = context_.state.api.revokeInvite(inviteId);
    co_await request;
    if (!self) co_return;
    auto reload = _load();
    co_await reload;
}
