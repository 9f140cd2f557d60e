#pragma once
// The Invites tab of the server settings page: the server's invites as the service lists them, loaded each time the
// tab is opened; everyone who opens the page creates, copies and revokes invites (the service decides).

#include "core/api_client.h"
#include "core/json.h"
#include "models/server_model.h"
#include "models/service_time.h"
#include "screens/admin/admin_dialogs.h"
#include "screens/settings/localised_widget.h"
#include "widgets/keyed_rows.h"

#include <qcoro/qcorotask.h>

#include <QTimeZone>

#include <optional>
#include <vector>

class L;
class ProgressSpinner;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct AppContext;

namespace invite_line {

// "uses" as a whole number; null, absent or of another type counts as 0.
std::int64_t uses(const Json& invite);
// "maxUses" when it is a whole number.
std::optional<std::int64_t> maxUses(const Json& invite);
// True when "expiresAt" names a moment before `now`.
bool expired(const Json& invite, const ServiceTime& now);
bool exhausted(const Json& invite);
// The muted line under the code: uses (with the limit), the expiry in `zone`, and "Exhausted" when used up. An
// "expiresAt" that is no date and time is shown as the service wrote it.
QString text(const Json& invite, const L& l, const ServiceTime& now, const QTimeZone& zone);

}  // namespace invite_line

// "New invite": the expiry and the use limit. "Create" closes it with the chosen limits (read with limitsFrom);
// any other way out closes it with none.
class CreateInviteDialog : public admin_dialogs::DialogFrame {
    Q_OBJECT
public:
    explicit CreateInviteDialog(const L& l, QWidget* parent = nullptr);
    ApiClient::InviteLimits limits() const;
    static std::optional<ApiClient::InviteLimits> limitsFrom(const QVariant& answer);
    QComboBox* expiryField() const { return expiry_; }
    QComboBox* useLimitField() const { return useLimit_; }
    QPushButton* createButton() const { return create_; }

private:
    QComboBox* expiry_;
    QComboBox* useLimit_;
    QPushButton* create_;
};

// One invite's card.
class InviteCard : public QWidget {
    Q_OBJECT
public:
    InviteCard(Json invite, const QString& line, QWidget* parent = nullptr);
    const Json& invite() const { return invite_; }
    QLabel* code() const { return code_; }
    QLabel* line() const { return line_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* revokeButton() const { return revoke_; }
    void setTexts(const QString& line, const L& l, const QColor& iconColor);

Q_SIGNALS:
    void copyCode();
    void revoke();

private:
    Json invite_;
    QLabel* code_;
    QLabel* line_;
    QToolButton* copy_;
    QToolButton* revoke_;
};

class InvitesTab : public LocalisedWidget {
    Q_OBJECT
public:
    // Starts the first load.
    InvitesTab(AppContext& context, ServerModel server, QWidget* parent = nullptr);

    // The zone the expiries are shown in (the machine's by default).
    void setTimeZone(const QTimeZone& zone);

    const std::optional<std::vector<Json>>& invites() const { return invites_; }
    const std::optional<QString>& error() const { return error_; }
    bool creating() const { return creating_; }

    QCoro::Task<> _load();
    QCoro::Task<> _showCreateDialog();
    QCoro::Task<> _create(ApiClient::InviteLimits limits);
    QCoro::Task<> _revoke(QString inviteId);

    QPushButton* createButton() const { return create_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLabel* emptyLabel() const { return empty_; }
    ProgressSpinner* spinner() const { return spinner_; }
    std::vector<InviteCard*> cards() const { return cards_; }

protected:
    void retranslate(const L& l) override;

private:
    void showState();
    void setError(QString detail, bool creation);

    AppContext& context_;
    const ServerModel server_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    std::optional<std::vector<Json>> invites_;
    std::optional<QString> error_;
    // What the error line was built from, to rebuild it in another language.
    struct ErrorSource {
        QString detail;
        bool creation;
    };
    std::optional<ErrorSource> errorSource_;
    bool creating_ = false;

    QLabel* title_;
    QPushButton* create_;
    ProgressSpinner* createSpinner_;
    QLabel* errorLabel_;
    ProgressSpinner* spinner_;
    QLabel* empty_;
    QVBoxLayout* list_;
    KeyedRows<InviteCard> keyed_;
    // In list order.
    std::vector<InviteCard*> cards_;
};
