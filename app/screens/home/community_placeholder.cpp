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
      _icon(new MaterialIcon(icons::satellite, 56, this)),
      _title(new QLabel(this)),
      _comingSoon(new QLabel(this)),
      _version(new QLabel(this)),
      _link(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch();
    column->addWidget(_icon, 0, Qt::AlignHCenter);
    _title->setFont(home_fonts::mono(20, font(), QFont::Bold));
    _version->setFont(home_fonts::mono(11, font()));
    _comingSoon->setWordWrap(true);
    _comingSoon->setObjectName(QStringLiteral("communityComingSoon"));
    _link->setText(QString::fromUtf8(endpoints::kWebPage));
    _link->setObjectName(QStringLiteral("communityLink"));
    _link->setCursor(Qt::PointingHandCursor);
    _link->installEventFilter(this);
    QFont linkFont = _link->font();
    linkFont.setUnderline(true);
    _link->setFont(linkFont);
    for (QLabel* label : {_title, _comingSoon, _version, _link}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        // The sentence takes the whole width so that its height follows the lines it wraps into; a centred item
        // gets the width of its unwrapped hint and is cut.
        column->addWidget(label, 0, label == _comingSoon ? Qt::Alignment() : Qt::AlignHCenter);
    }
    column->addStretch();
}

void CommunityPlaceholder::refresh(const ThemeTokens& tokens, const L* texts) {
    _fill = QColor::fromRgba(tokens.background2);
    _icon->setColor(QColor::fromRgba(tokens.accent));
    // The shell refreshes this at every change it shows; a style sheet is set only when its colour changed.
    const std::pair<QLabel*, Argb> colours[] = {{_title, tokens.textPrimary},
                                                {_comingSoon, tokens.textMuted},
                                                {_version, tokens.textMuted},
                                                {_link, tokens.accent}};
    for (const auto& [label, colour] : colours) setStyleSheetIfChanged(label, colorRule(colour));
    if (texts) {
        _title->setText(texts->communityTitle());
        _comingSoon->setText(texts->communityComingSoon());
        _version->setText(texts->communityVersion());
    }
    QWidget::update();
}

bool CommunityPlaceholder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _link && event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        // The launcher's answer is of no use here: a browser that did not open leaves the page as it is.
        if (e->button() == Qt::LeftButton && _link->rect().contains(e->position().toPoint()))
            UrlLauncher::open(QUrl(QString::fromUtf8(endpoints::kWebPage)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CommunityPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _fill);
}
