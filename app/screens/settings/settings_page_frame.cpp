#include "screens/settings/settings_page_frame.h"

#include "screens/app_context.h"
#include "screens/settings/settings_style.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

SettingsPageFrame::SettingsPageFrame(AppContext& context, QWidget* parent)
    : LocalisedWidget(context.locale, parent), context_(context) {
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("settingsTopBar"));
    bar->setFixedHeight(56);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 16, 0);
    barLayout->setSpacing(8);
    back_ = new QToolButton(bar);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setAutoRaise(true);
    back_->setIconSize(QSize(24, 24));
    back_->setFixedSize(40, 40);
    back_->setCursor(Qt::PointingHandCursor);
    connect(back_, &QToolButton::clicked, this, [this] {
        if (auto* nav = Navigator::of(this)) nav->pop();
    });
    title_ = new QLabel(bar);
    title_->setObjectName(QStringLiteral("pageTitle"));
    QFont f = title_->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    title_->setFont(f);
    barLayout->addWidget(back_);
    barLayout->addWidget(title_, 1);
    outer->addWidget(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    content->setProperty("page", true);
    content->setAttribute(Qt::WA_StyledBackground);
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(0, 8, 0, 24);
    body_->setSpacing(0);
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_, 1);

    applyTheme();
    connect(&context_.theme, &ChangeNotifier::changed, this, &SettingsPageFrame::applyTheme);
}

void SettingsPageFrame::setTitle(const QString& title) { title_->setText(title); }

QLabel* SettingsPageFrame::addHeading() {
    auto* heading = new QLabel(body_->parentWidget());
    heading->setProperty("settingsHeading", true);
    heading->setProperty("muted", true);
    heading->setContentsMargins(16, 16, 16, 8);
    QFont f = heading->font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    heading->setFont(f);
    body_->addWidget(heading);
    return heading;
}

QWidget* SettingsPageFrame::addDivider() {
    auto* line = new QWidget(body_->parentWidget());
    line->setProperty("settingsDivider", true);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(context_.theme.tokens().background3));
    line->setPalette(p);
    body_->addSpacing(8);
    body_->addWidget(line);
    body_->addSpacing(8);
    return line;
}

void SettingsPageFrame::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    back_->setIcon(MaterialIcon::icon(settings_style::icon::arrowBack, QColor::fromRgba(t.textPrimary)));
    for (auto* line : findChildren<QWidget*>()) {
        if (!line->property("settingsDivider").toBool()) continue;
        QPalette p = line->palette();
        p.setColor(QPalette::Window, QColor::fromRgba(t.background3));
        line->setPalette(p);
    }
}
