/*
 * Sets up a column whose last item is a frameless, non-selecting list with a transparent viewport,
 * so the sidebar's own background shows behind the rows. Subclasses put their header into the
 * column, pass a model and delegate to setRows, and implement _refresh, which runs on every show
 * and on every retranslate. Theme notifications restyle the column only when the new tokens differ
 * from _shownTokens outside the chat settings.
 */
#include "widgets/person_list_sidebar.h"

#include "theme/theme_provider.h"
#include "widgets/network_image_cache.h"
#include "widgets/ui_helpers.h"

#include <QListView>
#include <QVBoxLayout>

PersonListSidebar::PersonListSidebar(LocaleProvider& locale, ThemeProvider& theme, const QString& name,
                                     const QString& listName, QWidget* parent)
    : LocalisedWidget(locale, parent), _theme(theme), _column(new QVBoxLayout(this)), _list(new QListView(this)) {
    setObjectName(name);
    setAttribute(Qt::WA_StyledBackground);
    _list->setObjectName(listName);
    _list->setFrameShape(QFrame::NoFrame);
    // Pointer moves reach the view even with no button held, so delegates can paint hover states.
    _list->setMouseTracking(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport paints no background of its own, so the colour set by _applyTheme shows through
    // it.
    _list->viewport()->setAutoFillBackground(false);
    _column->addWidget(_list, 1);
    // Seeded with the tokens at construction; each later notification is compared against this
    // copy and updates it only when something outside the chat settings moved.
    _shownTokens = _theme.tokens();
    connect(&_theme, &ChangeNotifier::changed, this, [this] {
        if (_shownTokens->sameOutsideChat(_theme.tokens())) return;
        _shownTokens = _theme.tokens();
        _applyTheme();
    });
}

void PersonListSidebar::setRows(QAbstractItemModel* model, QAbstractItemDelegate* delegate) {
    _list->setModel(model);
    _list->setItemDelegate(delegate);
    // Pictures arrive after the first paint.
    connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, _list->viewport(),
            [viewport = _list->viewport()] { viewport->update(); });
}

void PersonListSidebar::_applyTheme() {
    // A new sheet polishes the column and its list again: set only when it changed (a step of the corner radius
    // changes only how the rows are painted).
    setStyleSheetIfChanged(this, QStringLiteral("#%1 { background: %2; } QListView { background: transparent; }")
                                     .arg(objectName(), hexArgb(argb(_theme.tokens().background1))));
    // Rows painted by the delegate read theme colours when painted, so the viewport is repainted
    // even when the sheet itself did not change.
    _list->viewport()->update();
}

void PersonListSidebar::showEvent(QShowEvent* event) {
    LocalisedWidget::showEvent(event);
    // Each show reads the rows and the header texts again, after the base class has handled the
    // event.
    _refresh();
}
