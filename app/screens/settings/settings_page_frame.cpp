#include "screens/settings/settings_page_frame.h"

#include "screens/app_context.h"
#include "theme/theme_provider.h"
#include "widgets/page_header.h"
#include "widgets/page_wheel.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

SettingsPageFrame::SettingsPageFrame(AppContext& context, const QString& objectName, QWidget* parent)
    : PageFrame(context, objectName, parent) {
    scroll_ = new QScrollArea(this);
    page_wheel::scrollsPage(scroll_);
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
    frameLayout()->addWidget(scroll_, 1);

    applyTheme();
    connect(&context_.theme, &ChangeNotifier::changed, this, &SettingsPageFrame::applyTheme);
}

void SettingsPageFrame::setTitle(const QString& title) {
    header()->setTitle(title);
}

QLabel* SettingsPageFrame::addHeading() {
    auto* heading = new QLabel(body_->parentWidget());
    heading->setTextFormat(Qt::PlainText);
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
    for (auto* line : findChildren<QWidget*>()) {
        if (!line->property("settingsDivider").toBool()) continue;
        QPalette p = line->palette();
        p.setColor(QPalette::Window, QColor::fromRgba(t.background3));
        line->setPalette(p);
    }
}
