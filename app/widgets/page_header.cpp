/*
 * Builds a fixed-height header row from a back button, a title label that takes the spare width
 * and a nested layout for actions. Pressing back first emits backPressed and then, if popping is
 * on, pops the nearest Navigator. The arrow is tinted with the palette's text colour and tinted
 * again on every palette change.
 */
#include "widgets/page_header.h"

#include "widgets/eliding_label.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

PageHeader::PageHeader(const QString& title, QWidget* parent)
    : QWidget(parent), _back(new QToolButton(this)), _title(new ElidingLabel(title, this)) {
    setObjectName(QStringLiteral("pageHeader"));
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 16, 0);
    layout->setSpacing(8);
    _back->setObjectName(QStringLiteral("pageBack"));
    _back->setAutoRaise(true);
    // This tint uses the palette the header has at construction; changeEvent applies the window's
    // colour once it arrives.
    _back->setIcon(MaterialIcon::icon(icons::arrowBack, palette().color(QPalette::WindowText)));
    _back->setIconSize({24, 24});
    _back->setFixedSize(40, 40);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 20px; }"
                       "QToolButton:hover { background: rgba(128, 128, 128, 40); }"));
    QFont f = _title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::Medium);
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(f);
    _title->setObjectName(QStringLiteral("pageTitle"));
    // Titles carry names from the service (servers, users): never read as markup.
    _title->setTextFormat(Qt::PlainText);
    layout->addWidget(_back);
    // Stretch factor 1 gives the title all the width that the back button and the actions leave,
    // so the title is what gets cut when space runs short.
    layout->addWidget(_title, 1);
    // Created without a parent; addLayout below adopts it into the row, and addAction fills it
    // from left to right.
    _actions = new QHBoxLayout;
    _actions->setSpacing(4);
    layout->addLayout(_actions);
    // Slots connected directly to backPressed run before the pop. When no Navigator is found above
    // the header, the press only signals.
    connect(_back, &QToolButton::clicked, this, [this] {
        Q_EMIT backPressed();
        if (!_popsPage) return;
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
}

void PageHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The base handler runs first, and only a palette change makes the icon get tinted again.
    if (event->type() == QEvent::PaletteChange)
        _back->setIcon(MaterialIcon::icon(icons::arrowBack, palette().color(QPalette::WindowText)));
}

void PageHeader::setTitle(const QString& title) {
    _title->setText(title);
}
QString PageHeader::title() const {
    return _title->text();
}
void PageHeader::addAction(QWidget* action) {
    _actions->addWidget(action);
}
