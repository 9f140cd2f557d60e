#include "screens/page_frame.h"

#include "screens/app_context.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

PageFrame::PageFrame(AppContext& context, const QString& objectName, QWidget* parent)
    : LocalisedWidget(context.locale, parent), _context(context) {
    setObjectName(objectName);
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground);
    _frame = new QVBoxLayout(this);
    _frame->setContentsMargins(0, 0, 0, 0);
    _frame->setSpacing(0);
    // The header stays while the content loads and after a failed load, so the page can always be left.
    _header = new PageHeader(QString(), this);
    _frame->addWidget(_header);
    _drawBackArrow();
    connect(&_context.theme, &ChangeNotifier::changed, this, &PageFrame::_drawBackArrow);
}

void PageFrame::_drawBackArrow() {
    _header->backButton()->setIcon(
        MaterialIcon::icon(icons::arrowBack, QColor::fromRgba(_context.theme.tokens().textPrimary)));
}

// An Esc that no child used reaches the page as key events propagate up.
void PageFrame::keyPressEvent(QKeyEvent* event) {
    Navigator* nav = Navigator::of(this);
    if (event->key() == Qt::Key_Escape && nav && nav->top() == this && nav->goBack()) {
        event->accept();
        return;
    }
    LocalisedWidget::keyPressEvent(event);
}
