#pragma once
// The Invites tab of the server settings page: the server's invites as the service lists them, loaded each time the
// tab is opened; everyone who opens the page creates, copies and revokes invites (the service decides).

#include "core/api_client.h"
#include "core/json.h"
#include "models/server_model.h"
#include "models/service_time.h"
#include "widgets/form_dialog.h"
#include "widgets/keyed_rows.h"
#include "widgets/localised_widget.h"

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
class CreateInviteDialog : public FormDialog {
    Q_OBJECT
public:
    explicit CreateInviteDialog(const L& l, QWidget* parent = nullptr);
    ApiClient::InviteLimits limits() const;
    static std::optional<ApiClient::InviteLimits> limitsFrom(const QVariant& answer);
    QComboBox* expiryField() const { return _expiry; }
    QComboBox* useLimitField() const { return _useLimit; }
    QPushButton* createButton() const { return _createButton; }

private:
    QComboBox* _expiry;
    QComboBox* _useLimit;
    QPushButton* _createButton;
};

// One invite's card.
class InviteCard : public QWidget {
    Q_OBJECT
public:
    InviteCard(Json invite, const QString& line, QWidget* parent = nullptr);
    const Json& invite() const { return _invite; }
    QLabel* code() const { return _code; }
    QLabel* line() const { return _line; }
    QToolButton* copyButton() const { return _copy; }
    QToolButton* revokeButton() const { return _revoke; }
    void setTexts(const QString& line, const L& l, const QColor& iconColor, const QColor& revokeColor);

Q_SIGNALS:
    void copyCode();
    void revoke();

private:
    Json _invite;
    QLabel* _code;
    QLabel* _line;
    QToolButton* _copy;
    QToolButton* _revoke;
};

class InvitesTab : public LocalisedWidget {
    Q_OBJECT
public:
    // Starts the first load.
    InvitesTab(AppContext& context, ServerModel server, QWidget* parent = nullptr);

    // The zone the expiries are shown in (the machine's by default).
    void setTimeZone(const QTimeZone& zone);

    const std::optional<std::vector<Json>>& invites() const { return _invites; }
    const std::optional<QString>& error() const { return _error; }
    bool creating() const { return _creating; }

    QCoro::Task<> _load();
    QCoro::Task<> _showCreateDialog();
    QCoro::Task<> _create(ApiClient::InviteLimits limits);
    QCoro::Task<> _revoke(QString inviteId);

    QPushButton* createButton() const { return _createButton; }
    QLabel* errorLabel() const { return _errorLabel; }
    QLabel* emptyLabel() const { return _empty; }
    ProgressSpinner* spinner() const { return _spinner; }
    std::vector<InviteCard*> cards() const { return _cards; }

protected:
    void retranslate(const L& l) override;

private:
    void _showState();
    void _setError(QString detail, bool creation);

    AppContext& _context;
    const ServerModel _server;
    QTimeZone _zone = QTimeZone::systemTimeZone();
    std::optional<std::vector<Json>> _invites;
    std::optional<QString> _error;
    // What the error line was built from, to rebuild it in another language.
    struct ErrorSource {
        QString detail;
        bool creation;
    };
    std::optional<ErrorSource> _errorSource;
    bool _creating = false;

    QLabel* _title;
    QPushButton* _createButton;
    ProgressSpinner* _createSpinner;
    QLabel* _errorLabel;
    ProgressSpinner* _spinner;
    QLabel* _empty;
    QVBoxLayout* _list;
    KeyedRows<InviteCard> _keyed;
    // In list order.
    std::vector<InviteCard*> _cards;
};
