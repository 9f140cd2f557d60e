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
    : LocalisedWidget(context.locale, parent), context_(context) {
    setObjectName(objectName);
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground);
    frame_ = new QVBoxLayout(this);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(0);
    // The header stays while the content loads and after a failed load, so the page can always be left.
    header_ = new PageHeader(QString(), this);
    frame_->addWidget(header_);
    drawBackArrow();
    connect(&context_.theme, &ChangeNotifier::changed, this, &PageFrame::drawBackArrow);
}

void PageFrame::drawBackArrow() {
    header_->backButton()->setIcon(
        MaterialIcon::icon(icons::arrowBack, QColor::fromRgba(context_.theme.tokens().textPrimary)));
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
