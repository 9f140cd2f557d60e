/*
 * Shows one server's members in a PersonListSidebar, using a MemberListModel and a
 * PersonRowDelegate that paints member avatars. It rebuilds from the state's members map when that
 * server's members, the servers or the current user change, and when setServer swaps the server. A
 * tap on a member row opens the profile pop-up through the context's routes.
 */
#include "screens/sidebars/member_list_sidebar.h"

#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/sidebars/member_list_model.h"
#include "screens/sidebars/person_row_delegate.h"
#include "screens/sidebars/row_avatars.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"

#include <QListView>
#include <QVBoxLayout>

MemberListSidebar::MemberListSidebar(AppContext& context, ServerModel server, QWidget* parent)
    : PersonListSidebar(context.locale, context.theme, QStringLiteral("MemberListSidebar"),
                        QStringLiteral("memberList"), parent),
      _context(context),
      _server(std::move(server)),
      _model(new MemberListModel(this)) {
    column()->setContentsMargins(4, 8, 4, 8);
    setRows(_model, new PersonRowDelegate(
                        _context.theme,
                        [this](QPainter* painter, const QRect& rect, const QModelIndex& index) {
                            const ServerMember* member = _model->memberAt(index.row());
                            // Heading rows have no member, so no avatar is drawn for them.
                            if (!member) return;
                            const ThemeTokens& t = _context.theme.tokens();
                            row_avatars::paintMember(painter, rect, *member, argb(t.accent), member->status,
                                                     argb(t.background1));
                        },
                        list()));
    connect(list(), &QListView::clicked, this, [this](const QModelIndex& index) {
        const ServerMember* member = _model->memberAt(index.row());
        // Taps on headings do nothing.
        if (!member) return;
        callIfSet(_context.routes.showProfilePopup, list()->viewport(), _context, member->userId);
    });
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        // `_server.id` is read each time the signal fires, so after setServer only the new
        // server's member changes count.
        if (c.touches(Change::Members, _server.id) || c.any(ChangeFlags(Change::Servers) | Change::CurrentUser))
            _refresh();
    });
    _applyTheme();
    retranslateNow();
}

void MemberListSidebar::setServer(ServerModel server) {
    // There is no equality check; every call rebuilds the rows.
    _server = std::move(server);
    _refresh();
}

void MemberListSidebar::_refresh() {
    auto members = _context.state.membersByServer.find(_server.id);
    // A server missing from the map gets the static empty vector, which yields only the online
    // heading with a count of 0; being static, it outlives the call.
    static const std::vector<ServerMember> none;
    _model->setMembers(members == _context.state.membersByServer.end() ? none : members->second, texts());
}
