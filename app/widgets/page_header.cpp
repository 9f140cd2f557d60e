#include "widgets/page_header.h"

#include "widgets/material_icon.h"
#include "widgets/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

PageHeader::PageHeader(const QString& title, QWidget* parent)
    : QWidget(parent), back_(new QToolButton(this)), title_(new QLabel(title, this)) {
    setObjectName(QStringLiteral("pageHeader"));
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 16, 0);
    layout->setSpacing(8);
    back_->setObjectName(QStringLiteral("pageBack"));
    back_->setAutoRaise(true);
    back_->setIcon(MaterialIcon::icon(icons::arrowBack, palette().color(QPalette::WindowText)));
    back_->setIconSize({24, 24});
    back_->setFixedSize(40, 40);
    back_->setCursor(Qt::PointingHandCursor);
    back_->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 20px; }"
                       "QToolButton:hover { background: rgba(128, 128, 128, 40); }"));
    QFont f = title_->font();
    f.setPixelSize(20);
    f.setWeight(QFont::Medium);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(f);
    title_->setObjectName(QStringLiteral("pageTitle"));
    // Titles carry names from the service (servers, users): never read as markup.
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(back_);
    layout->addWidget(title_, 1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    layout->addLayout(actions_);
    connect(back_, &QToolButton::clicked, this, [this] {
        Q_EMIT backPressed();
        if (!popsPage_) return;
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
}

void PageHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        back_->setIcon(MaterialIcon::icon(icons::arrowBack, palette().color(QPalette::WindowText)));
}

void PageHeader::setTitle(const QString& title) {
    title_->setText(title);
}
QString PageHeader::title() const {
    return title_->text();
}
void PageHeader::addAction(QWidget* action) {
    actions_->addWidget(action);
}
