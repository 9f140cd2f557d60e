#include "screens/home/community_placeholder.h"

#include "l10n/l.h"
#include "screens/home/home_fonts.h"
#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"
#include "widgets/url_launcher.h"

#include <qalmora/endpoints.h>

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {}  // namespace

CommunityPlaceholder::CommunityPlaceholder(QWidget* parent)
    : QWidget(parent),
      icon_(new MaterialIcon(icons::satellite, 56, this)),
      title_(new QLabel(this)),
      comingSoon_(new QLabel(this)),
      version_(new QLabel(this)),
      link_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch();
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    title_->setFont(home_fonts::mono(20, font(), QFont::Bold));
    version_->setFont(home_fonts::mono(11, font()));
    comingSoon_->setWordWrap(true);
    comingSoon_->setObjectName(QStringLiteral("communityComingSoon"));
    link_->setText(QString::fromUtf8(endpoints::kWebPage));
    link_->setObjectName(QStringLiteral("communityLink"));
    link_->setCursor(Qt::PointingHandCursor);
    link_->installEventFilter(this);
    QFont linkFont = link_->font();
    linkFont.setUnderline(true);
    link_->setFont(linkFont);
    for (QLabel* label : {title_, comingSoon_, version_, link_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        // The sentence takes the whole width so that its height follows the lines it wraps into; a centred item
        // gets the width of its unwrapped hint and is cut.
        column->addWidget(label, 0, label == comingSoon_ ? Qt::Alignment() : Qt::AlignHCenter);
    }
    column->addStretch();
}

void CommunityPlaceholder::refresh(const ThemeTokens& tokens, const L* texts) {
    fill_ = QColor::fromRgba(tokens.background2);
    icon_->setColor(QColor::fromRgba(tokens.accent));
    // The shell refreshes this at every change it shows; a style sheet is set only when its colour changed.
    const std::pair<QLabel*, Argb> colours[] = {{title_, tokens.textPrimary},
                                                {comingSoon_, tokens.textMuted},
                                                {version_, tokens.textMuted},
                                                {link_, tokens.accent}};
    for (const auto& [label, colour] : colours) {
        const QString css = colorRule(colour);
        if (label->styleSheet() != css) label->setStyleSheet(css);
    }
    if (texts) {
        title_->setText(texts->communityTitle());
        comingSoon_->setText(texts->communityComingSoon());
        version_->setText(texts->communityVersion());
    }
    QWidget::update();
}

bool CommunityPlaceholder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == link_ && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        // The launcher's answer is of no use here: a browser that did not open leaves the page as it is.
        if (e->button() == Qt::LeftButton && link_->rect().contains(e->position().toPoint()))
            UrlLauncher::open(QUrl(QString::fromUtf8(endpoints::kWebPage)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CommunityPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
}
