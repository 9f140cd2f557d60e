#pragma once
// The administrator's page: user search on the left, the selected account with every administrative action on the
// right, and the badge catalogue to grant from. Its data comes from the service's administration routes and lives
// only here; the service checks every permission.

#include "core/json.h"
#include "models/app_user.h"
#include "models/badge.h"
#include "widgets/keyed_rows.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

struct AppContext;
class BadgeGrid;
namespace admin_dialogs {
class ChangeTagDialog;
}
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

class AdminBadgePanel : public QWidget {
    Q_OBJECT
public:
    explicit AdminBadgePanel(AppContext& context, QWidget* parent = nullptr);
    ~AdminBadgePanel() override;

    const std::vector<Badge>& catalog() const { return catalog_; }
    const std::vector<AppUser>& users() const { return users_; }
    const std::optional<AppUser>& selected() const { return selected_; }
    const std::optional<Json>& userDetail() const { return userDetail_; }
    // True when the selected user's detail could not be loaded; the pane then offers a retry.
    bool detailFailed() const { return detailFailed_; }
    QLineEdit* searchField() const { return searchField_; }

    QCoro::Task<> _loadCatalog();
    QCoro::Task<> _searchUsers(QString text);
    QCoro::Task<> _select(AppUser user);
    QCoro::Task<> _refreshSelected();
    // Loads the selected user's detail again after a failed load.
    QCoro::Task<> retryDetail();

    // The detail pane's actions, as its buttons run them.
    QCoro::Task<> toggleRole();
    QCoro::Task<> togglePremium();
    QCoro::Task<> ban();
    QCoro::Task<> unban();
    QCoro::Task<> logOutEverywhere();
    QCoro::Task<> editProfile();
    QCoro::Task<> changeTag();
    QCoro::Task<> toggleBadge(Badge badge);
    QCoro::Task<> newBadge();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void rebuildList();
    void rebuildDetail();
    void buildDetail();
    void reselect();
    bool isGranted(const QString& badgeId) const;
    bool detailFlag(const char* key) const;
    void applyDetail(const QString& userId, Json detail);
    QCoro::Task<> loadDetail(QString userId);
    // The saves of the two dialogs that send their own request and stay open until it succeeds.
    QCoro::Task<> saveProfile(QPointer<QWidget> dialog, QString userId, Json body);
    QCoro::Task<> saveTag(QPointer<admin_dialogs::ChangeTagDialog> dialog, QString userId);

    AppContext& context_;
    std::vector<Badge> catalog_;
    std::vector<AppUser> users_;
    std::optional<AppUser> selected_;
    std::optional<Json> userDetail_;
    bool detailFailed_ = false;

    QLabel* title_ = nullptr;
    QLabel* searchCaption_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    KeyedRows<QWidget> userTiles_;  // by user id
    QWidget* detailHost_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QWidget* detail_ = nullptr;
    QPointer<BadgeGrid> grid_;
    // The grid's scroll area outlives the rebuilds of the pane too, so a grant or revoke keeps its position.
    QPointer<QScrollArea> badgeScroll_;
    // Searches by the order they went out: an answer older than the one shown is dropped.
    std::uint64_t searchesSent_ = 0;
    std::uint64_t searchShown_ = 0;
};
