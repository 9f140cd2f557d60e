/*
 * Builds the menu as a transparent overlay over the whole window, with a styled panel of four
 * buttons at kAnchor. open dismisses any visible menu in the same window, creates a new one and
 * returns the future of its completer. choose completes that future once, hides the overlay and
 * schedules its deletion. Each button carries its value in a dynamic property so that entry can
 * find it.
 */
#include "screens/home/status_menu.h"

#include "l10n/l.h"
#include "screens/home/presence_dot.h"
#include "widgets/material_icon.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr const char* kValueProperty = "statusValue";

QIcon circle(const QColor& color) {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, 12, 12));
    return QIcon(pm);
}
}  // namespace

StatusMenu::StatusMenu(QWidget* window, const ThemeTokens& tokens, const L& texts)
    : QWidget(window), _panel(new QWidget(this)) {
    setObjectName(QStringLiteral("statusMenu"));
    setFocusPolicy(Qt::StrongFocus);
    _panel->setObjectName(QStringLiteral("statusMenuPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    // Stops presses on the panel from reaching the overlay's mousePressEvent, which would dismiss
    // the menu.
    _panel->setAttribute(Qt::WA_NoMousePropagation);
    const QString text = QColor::fromRgba(tokens.textPrimary).name();
    const QString hover = QColor::fromRgba(tokens.background2).name();
    _panel->setStyleSheet(QStringLiteral("QWidget#statusMenuPanel { background: %1; border-radius: 6px; }"
                                         "QPushButton { background: transparent; color: %2; text-align: left;"
                                         " padding: 8px 14px; border-radius: 4px; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(QColor::fromRgba(tokens.background3).name(), text, hover));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(0);
    const struct {
        QIcon icon;
        QString label;
        QString value;
    } entries[] = {
        {circle(PresenceDot::colorOf(PresenceStatus::online)), texts.statusOnline(), QStringLiteral("online")},
        {circle(PresenceDot::colorOf(PresenceStatus::idle)), texts.statusAway(), QStringLiteral("idle")},
        {circle(PresenceDot::colorOf(PresenceStatus::dnd)), texts.statusDnd(), QStringLiteral("dnd")},
        {MaterialIcon::icon(icons::edit, QColor::fromRgba(tokens.textPrimary), 16), texts.statusSetCustom(), kCustom},
    };
    for (const auto& e : entries) {
        auto* button = new QPushButton(e.icon, e.label, _panel);
        // The edit icon is made at 16 pixels and the circles at 12, so each button shows its
        // pixmap unscaled.
        button->setIconSize(QSize(e.value == kCustom ? 16 : 12, e.value == kCustom ? 16 : 12));
        button->setProperty(kValueProperty, e.value);
        button->setCursor(Qt::PointingHandCursor);
        // The lambda holds its own copy of the value, since entries ends with the constructor.
        const QString value = e.value;
        connect(button, &QPushButton::clicked, this, [this, value] { choose(value); });
        column->addWidget(button);
    }
    _panel->adjustSize();
    _panel->move(kAnchor);
    // Covering the window is what turns any click outside the panel into a dismissal; the event
    // filter keeps the cover in step with window resizes.
    setGeometry(window->rect());
    window->installEventFilter(this);
}

StatusMenu::~StatusMenu() {
    // If the menu is destroyed without a choice, such as along with its window, the awaiting code
    // still resumes, with none.
    _done.complete(std::nullopt);
}

QCoro::Task<std::optional<QString>> StatusMenu::open(QWidget* widget, const ThemeTokens& tokens, const L& texts) {
    QWidget* window = widget->window();
    // The previous menu's await resolves with none before the new menu appears, keeping one
    // visible menu per window.
    if (StatusMenu* old = current(window)) old->choose(std::nullopt);
    auto* menu = new StatusMenu(window, tokens, texts);
    auto result = menu->_done.future();
    menu->show();
    menu->raise();
    menu->setFocus();
    return result;
}

StatusMenu* StatusMenu::current(QWidget* widget) {
    // Only the window's direct children are searched, which is where the constructor parents
    // menus. A chosen menu is hidden, so it no longer counts while it awaits deletion.
    for (StatusMenu* menu : widget->window()->findChildren<StatusMenu*>(Qt::FindDirectChildrenOnly))
        if (menu->isVisible()) return menu;
    return nullptr;
}

QPushButton* StatusMenu::entry(const QString& value) const {
    for (QPushButton* b : _panel->findChildren<QPushButton*>())
        if (b->property(kValueProperty).toString() == value) return b;
    return nullptr;
}

void StatusMenu::choose(const std::optional<QString>& value) {
    // After the first choice, later calls such as a click followed by Escape are no-ops.
    if (_done.isCompleted()) return;
    hide();
    deleteLater();
    _done.complete(value);
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void StatusMenu::mousePressEvent(QMouseEvent* event) {
    // Presses on the panel's entries never get here; anything else dismisses.
    event->accept();
    choose(std::nullopt);
}

void StatusMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        choose(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}
