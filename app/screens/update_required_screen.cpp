#include "screens/update_required_screen.h"

#include "l10n/l.h"
#include "theme/fixed_palette.h"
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
const QColor kBackground = QColor::fromRgba(fixed_palette::updateBackground);
const QColor kAccent = QColor::fromRgba(fixed_palette::updateAccent);
const QColor kBody = QColor::fromRgba(fixed_palette::updateBody);

const L& textsFor(const QWidget* widget) {
    if (const L* l = L::of(widget)) return *l;
    // Outside the window's language scope: the language the widget inherited, German when that is none of ours.
    return LDelegate::isSupported(widget->locale()) ? lookupL(widget->locale()) : lookupL(QStringLiteral("de"));
}
}  // namespace

UpdateRequiredScreen::UpdateRequiredScreen(VersionTooOldInfo info, QWidget* parent)
    : QWidget(parent), info_(std::move(info)) {
    setObjectName(QStringLiteral("UpdateRequiredScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(0);
    layout->addStretch();

    auto* icon = new MaterialIcon(icons::systemUpdate, 56, this);
    icon->setObjectName(QStringLiteral("updateIcon"));
    icon->setColor(kAccent);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("updateTitle"));
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(title_);
    layout->addSpacing(12);

    body_ = new QLabel(this);
    body_->setObjectName(QStringLiteral("updateBody"));
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    body_->setTextFormat(Qt::RichText);
    QFont bodyFont = body_->font();
    bodyFont.setPixelSize(14);
    body_->setFont(bodyFont);
    body_->setStyleSheet(QStringLiteral("color: %1;").arg(kBody.name()));
    layout->addWidget(body_);
    layout->addSpacing(24);

    download_ = new QPushButton(this);
    download_->setObjectName(QStringLiteral("updateDownload"));
    download_->setCursor(Qt::PointingHandCursor);
    download_->setFixedHeight(40);
    download_->setIcon(MaterialIcon::icon(icons::openInNew, Qt::white, 18));
    download_->setIconSize(QSize(18, 18));
    download_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                            " border-radius: 20px; padding: 0 24px; }"
                                            "QPushButton:hover { background: %2; }")
                                 .arg(kAccent.name(), kAccent.lighter(112).name()));
    connect(download_, &QPushButton::clicked, this, &UpdateRequiredScreen::openDownload);
    layout->addWidget(download_, 0, Qt::AlignHCenter);
    layout->addStretch();

    retranslate();
}

void UpdateRequiredScreen::setInfo(VersionTooOldInfo info) {
    info_ = std::move(info);
    retranslate();
}

QString UpdateRequiredScreen::bodyText() const {
    const L& l = textsFor(this);
    QString text = l.updateTooOld(QString::fromLatin1(endpoints::kClientVersion));
    if (!info_.latestVersion.isEmpty()) text += l.updateLatestVersion(info_.latestVersion);
    return text + u'\n' + l.updateGetBack();
}

QUrl UpdateRequiredScreen::downloadAddress() const {
    // The address comes from the service: anything but a plain web address falls back to the service's web page.
    if (info_.downloadUrl) {
        const QUrl given(*info_.downloadUrl);
        if (UrlLauncher::isAllowed(given)) return given;
    }
    return QUrl(QString::fromLatin1(endpoints::kWebPage));
}

void UpdateRequiredScreen::retranslate() {
    const L& l = textsFor(this);
    title_->setText(l.updateTitle());
    QString html = bodyText().toHtmlEscaped();
    html.replace(u'\n', QStringLiteral("<br>"));
    body_->setText(QStringLiteral("<p style=\"line-height:140%\">%1</p>").arg(html));
    download_->setText(l.updateDownload());
}

void UpdateRequiredScreen::openDownload() {
    // Whether the browser opened is not this screen's concern: the screen stays as it is either way.
    UrlLauncher::open(downloadAddress());
}

void UpdateRequiredScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        retranslate();
    } else if (event->type() == QEvent::LocaleChange) {
        // The root announces the new locale before it marks its language scope; read the texts after that.
        QTimer::singleShot(0, this, &UpdateRequiredScreen::retranslate);
    }
    QWidget::changeEvent(event);
}

void UpdateRequiredScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
}
