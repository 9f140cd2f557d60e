/*
 * Sets up a settings page as a scroll area in the page frame holding one column layout, and gives
 * subclasses helpers that append headings and dividers to it. A divider takes the theme's
 * background3 when made, and _applyTheme recolours every divider, found by its settingsDivider
 * property, whenever the theme notifier reports a change.
 */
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
    _scroll = new QScrollArea(this);
    page_wheel::scrollsPage(_scroll);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Resizable content follows the viewport width; with the horizontal bar off, rows fit the
    // width instead of scrolling sideways.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(_scroll);
    content->setProperty("page", true);
    content->setAttribute(Qt::WA_StyledBackground);
    _body = new QVBoxLayout(content);
    _body->setContentsMargins(0, 8, 0, 24);
    _body->setSpacing(0);
    _scroll->setWidget(content);
    // The viewport paints nothing so the styled content background shows through.
    _scroll->viewport()->setAutoFillBackground(false);
    frameLayout()->addWidget(_scroll, 1);

    // At this point no subclass has added a divider yet; the connection keeps later ones in step
    // with the theme.
    _applyTheme();
    connect(&_context.theme, &ChangeNotifier::changed, this, &SettingsPageFrame::_applyTheme);
}

void SettingsPageFrame::setTitle(const QString& title) {
    header()->setTitle(title);
}

QLabel* SettingsPageFrame::addHeading() {
    auto* heading = new QLabel(_body->parentWidget());
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("settingsHeading", true);
    heading->setProperty("muted", true);
    heading->setContentsMargins(16, 16, 16, 8);
    QFont f = heading->font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    heading->setFont(f);
    _body->addWidget(heading);
    return heading;
}

QWidget* SettingsPageFrame::addDivider() {
    auto* line = new QWidget(_body->parentWidget());
    line->setProperty("settingsDivider", true);
    line->setFixedHeight(1);
    // Without auto-fill the Window colour of the palette would not be painted.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(_context.theme.tokens().background3));
    line->setPalette(p);
    // Each divider takes 17 px: 8 above, the 1 px line and 8 below.
    _body->addSpacing(8);
    _body->addWidget(line);
    _body->addSpacing(8);
    return line;
}

void SettingsPageFrame::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    // Searches all descendants, since dividers live in the content widget inside the scroll area,
    // not directly under the page.
    for (auto* line : findChildren<QWidget*>()) {
        if (!line->property("settingsDivider").toBool()) continue;
        QPalette p = line->palette();
        p.setColor(QPalette::Window, QColor::fromRgba(t.background3));
        line->setPalette(p);
    }
}
