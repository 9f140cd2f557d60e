#pragma once
// The administrator's page: user search on the left, the selected account with every administrative action on the
// right, and the badge catalogue to grant from. Its data comes from the service's administration routes and lives
// only here; the service checks every permission.

#include "core/json.h"
#include "models/app_user.h"
#include "models/badge.h"
#include "widgets/keyed_rows.h"
#include "widgets/stacking_split.h"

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
class QBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

class AdminBadgePanel : public QWidget {
    Q_OBJECT
public:
    explicit AdminBadgePanel(AppContext& context, QWidget* parent = nullptr);
    ~AdminBadgePanel() override;

    const std::vector<Badge>& catalog() const { return _catalog; }
    const std::vector<AppUser>& users() const { return _users; }
    const std::optional<AppUser>& selected() const { return _selected; }
    const std::optional<Json>& userDetail() const { return _userDetail; }
    // True when the selected user's detail could not be loaded; the pane then offers a retry.
    bool detailFailed() const { return _detailFailed; }
    QLineEdit* searchField() const { return _searchField; }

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

    // Below this width the search and its results stand over the selected user, at most kStackedListHeight high.
    static constexpr int kListWidth = 320;
    static constexpr int kStackBelow = 700;
    static constexpr int kStackedListHeight = 200;
    bool isStacked() const { return _split.stacked(); }
    // What the stacked arrangement needs, also while side by side: the window may shrink that far in one step.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _arrange();
    void _retranslate();
    void _rebuildList();
    void _rebuildDetail();
    void _buildDetail();
    void _reselect();
    bool _isGranted(const QString& badgeId) const;
    bool _detailFlag(const char* key) const;
    void _applyDetail(const QString& userId, Json detail);
    QCoro::Task<> _loadDetail(QString userId);
    // The saves of the two dialogs that send their own request and stay open until it succeeds.
    QCoro::Task<> _saveProfile(QPointer<QWidget> dialog, QString userId, Json body);
    QCoro::Task<> _saveTag(QPointer<admin_dialogs::ChangeTagDialog> dialog, QString userId);

    AppContext& _context;
    std::vector<Badge> _catalog;
    std::vector<AppUser> _users;
    std::optional<AppUser> _selected;
    std::optional<Json> _userDetail;
    bool _detailFailed = false;

    StackingSplit _split{kStackBelow, kListWidth, kStackedListHeight};
    QLabel* _title = nullptr;
    QLabel* _searchCaption = nullptr;
    QLineEdit* _searchField = nullptr;
    QVBoxLayout* _list = nullptr;
    KeyedRows<QWidget> _userTiles;  // by user id
    QWidget* _detailHost = nullptr;
    QVBoxLayout* _detailLayout = nullptr;
    QWidget* _detail = nullptr;
    QPointer<BadgeGrid> _grid;
    // The grid's scroll area outlives the rebuilds of the pane too, so a grant or revoke keeps its position.
    QPointer<QScrollArea> _badgeScroll;
    // Searches by the order they went out: an answer older than the one shown is dropped.
    std::uint64_t _searchesSent = 0;
    std::uint64_t _searchShown = 0;
};
