#include "screens/update_required_screen.h"

#include "l10n/l.h"
#include "theme/fixed_palette.h"
#include "theme/theme_tokens.h"
#include "widgets/material_icon.h"
#include "widgets/url_launcher.h"

#include <qalmora/endpoints.h>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// This screen keeps its own colours whatever the theme.

const L& textsFor(const QWidget* widget) {
    if (const L* l = L::of(widget)) return *l;
    // Outside the window's language scope: the language the widget inherited, German when that is none of ours.
    return LDelegate::isSupported(widget->locale()) ? lookupL(widget->locale()) : lookupL(QStringLiteral("de"));
}
}  // namespace

UpdateRequiredScreen::UpdateRequiredScreen(VersionTooOldInfo info, QWidget* parent)
    : QWidget(parent), _info(std::move(info)) {
    setObjectName(QStringLiteral("UpdateRequiredScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(0);
    layout->addStretch();

    auto* icon = new MaterialIcon(icons::systemUpdate, 56, this);
    icon->setObjectName(QStringLiteral("updateIcon"));
    icon->setColor(argb(fixed_palette::updateAccent));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("updateTitle"));
    _title->setAlignment(Qt::AlignCenter);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(fixed_palette::white))));
    layout->addWidget(_title);
    layout->addSpacing(12);

    _body = new QLabel(this);
    _body->setObjectName(QStringLiteral("updateBody"));
    _body->setAlignment(Qt::AlignCenter);
    _body->setWordWrap(true);
    _body->setTextFormat(Qt::RichText);
    QFont bodyFont = _body->font();
    bodyFont.setPixelSize(14);
    _body->setFont(bodyFont);
    _body->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(argb(fixed_palette::updateBody))));
    layout->addWidget(_body);
    layout->addSpacing(24);

    _download = new QPushButton(this);
    _download->setObjectName(QStringLiteral("updateDownload"));
    _download->setCursor(Qt::PointingHandCursor);
    _download->setFixedHeight(40);
    _download->setIcon(MaterialIcon::icon(icons::openInNew, argb(fixed_palette::white), 18));
    _download->setIconSize(QSize(18, 18));
    _download->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: none;"
                                            " border-radius: 20px; padding: 0 24px; }"
                                            "QPushButton:hover { background: %2; }")
                                 .arg(hexArgb(argb(fixed_palette::updateAccent)),
                                      hexArgb(argb(fixed_palette::updateAccent).lighter(112)),
                                      hexArgb(argb(fixed_palette::white))));
    connect(_download, &QPushButton::clicked, this, &UpdateRequiredScreen::_openDownload);
    layout->addWidget(_download, 0, Qt::AlignHCenter);
    layout->addStretch();

    _retranslate();
}

void UpdateRequiredScreen::setInfo(VersionTooOldInfo info) {
    _info = std::move(info);
    _retranslate();
}

QString UpdateRequiredScreen::bodyText() const {
    const L& l = textsFor(this);
    QString text = l.updateTooOld(QString::fromLatin1(endpoints::kClientVersion));
    if (!_info.latestVersion.isEmpty()) text += l.updateLatestVersion(_info.latestVersion);
    return text + u'\n' + l.updateGetBack();
}

QUrl UpdateRequiredScreen::downloadAddress() const {
    // The address comes from the service: anything but an https address (a download in the clear could be swapped
    // on its way) falls back to the service's web page, a fixed value of the build.
    if (_info.downloadUrl) {
        const QUrl given(*_info.downloadUrl);
        if (UrlLauncher::isAllowed(given) && given.scheme().toLower() == u"https") return given;
    }
    return QUrl(QString::fromLatin1(endpoints::kWebPage));
}

void UpdateRequiredScreen::_retranslate() {
    const L& l = textsFor(this);
    _title->setText(l.updateTitle());
    QString html = bodyText().toHtmlEscaped();
    html.replace(u'\n', QStringLiteral("<br>"));
    _body->setText(QStringLiteral("<p style=\"line-height:140%\">%1</p>").arg(html));
    _download->setText(l.updateDownload());
}

void UpdateRequiredScreen::_openDownload() {
    // Whether the browser opened is not this screen's concern: the screen stays as it is either way.
    UrlLauncher::open(downloadAddress());
}

void UpdateRequiredScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        _retranslate();
    } else if (event->type() == QEvent::LocaleChange) {
        // The root announces the new locale before it marks its language scope; read the texts after that.
        QTimer::singleShot(0, this, &UpdateRequiredScreen::_retranslate);
    }
    QWidget::changeEvent(event);
}

void UpdateRequiredScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(fixed_palette::updateBackground));
}
