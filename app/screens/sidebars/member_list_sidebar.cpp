#include "screens/sidebars/member_list_sidebar.h"

#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/sidebars/member_list_model.h"
#include "screens/sidebars/person_row_delegate.h"
#include "screens/sidebars/row_avatars.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/network_image_cache.h"

#include <QListView>
#include <QVBoxLayout>

MemberListSidebar::MemberListSidebar(AppContext& context, ServerModel server, QWidget* parent)
    : QWidget(parent),
      _context(context),
      _server(std::move(server)),
      _list(new QListView(this)),
      _model(new MemberListModel(this)) {
    setObjectName(QStringLiteral("MemberListSidebar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 8);
    _list->setObjectName(QStringLiteral("memberList"));
    _list->setModel(_model);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->viewport()->setAutoFillBackground(false);
    _list->setItemDelegate(new PersonRowDelegate(
        _context.theme,
        [this](QPainter* painter, const QRect& rect, const QModelIndex& index) {
            const ServerMember* member = _model->memberAt(index.row());
            if (!member) return;
            const ThemeTokens& t = _context.theme.tokens();
            row_avatars::paintMember(painter, rect, *member, argb(t.accent), member->status, argb(t.background1));
        },
        _list));
    layout->addWidget(_list);
    // Pictures arrive after the first paint.
    connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, _list->viewport(),
            [viewport = _list->viewport()] { viewport->update(); });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const ServerMember* member = _model->memberAt(index.row());
        if (!member) return;
        callIfSet(_context.routes.showProfilePopup, _list->viewport(), _context, member->userId);
    });
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.touches(Change::Members, _server.id) || c.any(ChangeFlags(Change::Servers) | Change::CurrentUser))
            _refresh();
    });
    connect(&_context.locale, &ChangeNotifier::changed, this, &MemberListSidebar::_refresh);
    connect(&_context.theme, &ChangeNotifier::changed, this, &MemberListSidebar::_applyTheme);
    _applyTheme();
}

void MemberListSidebar::setServer(ServerModel server) {
    _server = std::move(server);
    _refresh();
}

void MemberListSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) _refresh();
}

void MemberListSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _refresh();
}

void MemberListSidebar::_refresh() {
    const L* texts = L::of(this);
    if (!texts) return;
    auto members = _context.state.membersByServer.find(_server.id);
    static const std::vector<ServerMember> none;
    _model->setMembers(members == _context.state.membersByServer.end() ? none : members->second, *texts);
}

void MemberListSidebar::_applyTheme() {
    setStyleSheet(QStringLiteral("#MemberListSidebar { background: %1; } QListView { background: transparent; }")
                      .arg(hexArgb(argb(_context.theme.tokens().background1))));
    _list->viewport()->update();
}
