#include "screens/sidebars/member_list_sidebar.h"

#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/sidebars/member_list_model.h"
#include "screens/sidebars/person_row_delegate.h"
#include "screens/sidebars/row_avatars.h"
#include "screens/sidebars/sidebar_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/network_image_cache.h"

#include <QListView>
#include <QVBoxLayout>

MemberListSidebar::MemberListSidebar(AppContext& context, ServerModel server, QWidget* parent)
    : QWidget(parent),
      context_(context),
      server_(std::move(server)),
      list_(new QListView(this)),
      model_(new MemberListModel(this)) {
    setObjectName(QStringLiteral("MemberListSidebar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 8);
    list_->setObjectName(QStringLiteral("memberList"));
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    list_->setItemDelegate(new PersonRowDelegate(
        context_.theme,
        [this](QPainter* painter, const QRect& rect, const QModelIndex& index) {
            const ServerMember* member = model_->memberAt(index.row());
            if (!member) return;
            const ThemeTokens& t = context_.theme.tokens();
            row_avatars::paintMember(painter, rect, *member, sidebar_style::color(t.accent), member->status,
                                     sidebar_style::color(t.background1));
        },
        list_));
    layout->addWidget(list_);
    // Pictures arrive after the first paint.
    connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, list_->viewport(),
            [viewport = list_->viewport()] { viewport->update(); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const ServerMember* member = model_->memberAt(index.row());
        if (!member) return;
        const auto& open = context_.routes.showProfilePopup;
        if (open) open(list_->viewport(), context_, member->userId);
    });
    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.touches(Change::Members, server_.id) || c.any(ChangeFlags(Change::Servers) | Change::CurrentUser))
            refresh();
    });
    connect(&context_.locale, &ChangeNotifier::changed, this, &MemberListSidebar::refresh);
    connect(&context_.theme, &ChangeNotifier::changed, this, &MemberListSidebar::applyTheme);
    applyTheme();
}

void MemberListSidebar::setServer(ServerModel server) {
    server_ = std::move(server);
    refresh();
}

void MemberListSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) refresh();
}

void MemberListSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void MemberListSidebar::refresh() {
    const L* texts = L::of(this);
    if (!texts) return;
    auto members = context_.state.membersByServer.find(server_.id);
    static const std::vector<ServerMember> none;
    model_->setMembers(members == context_.state.membersByServer.end() ? none : members->second, *texts);
}

void MemberListSidebar::applyTheme() {
    setStyleSheet(QStringLiteral("#MemberListSidebar { background: %1; } QListView { background: transparent; }")
                      .arg(sidebar_style::css(context_.theme.tokens().background1)));
    list_->viewport()->update();
}
