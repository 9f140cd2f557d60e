/*
 * Shows a pop-up of quick emoji reactions as an invisible overlay child that covers the whole
 * window, with a styled panel of buttons at a fixed point. `choose` ends any menu already open in
 * the window, builds a new one, focuses it and awaits its completer. A button click, a press
 * outside the panel or Escape reaches `finish`, which unnames, hides and completes the menu and
 * then schedules its deletion. The event filter on the window keeps the overlay matching the
 * window's size.
 */
#include "screens/chat/quick_reaction_menu.h"

#include "theme/theme_tokens.h"
#include "widgets/emoji_text.h"
#include "widgets/material_icon.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The object name under which `current` finds the open menu among the window's direct children.
const char* const kMenuName = "chat_quick_reactions";
}

const QStringList& QuickReactionMenu::emoji() {
    static const QStringList list{
        QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"),
        QStringLiteral("😂"), QStringLiteral("😮"),
        QStringLiteral("😢"), QStringLiteral("🔥"),
        QStringLiteral("🎉"), QStringLiteral("👀"),
    };
    return list;
}

QuickReactionMenu* QuickReactionMenu::current(QWidget* widget) {
    QWidget* window = widget->window();
    // Only direct children are searched, which matches the menu being parented to the window
    // itself; `finish` clears the name, so a menu already closing is not found.
    return window->findChild<QuickReactionMenu*>(QString::fromLatin1(kMenuName), Qt::FindDirectChildrenOnly);
}

QuickReactionMenu::QuickReactionMenu(QWidget* window, const QString& moreText) : QWidget(window) {
    // The menu covers the window with an invisible layer, so a click anywhere else dismisses it.
    setObjectName(QString::fromLatin1(kMenuName));
    setGeometry(window->rect());
    setFocusPolicy(Qt::StrongFocus);
    window->installEventFilter(this);

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("chat_quick_reactions_panel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    const QPalette pal = window->palette();
    // An edge of the text colour, faint, sets the menu off the chat whose colour its surface may share.
    QColor edge = pal.color(QPalette::Text);
    edge.setAlphaF(0.3f);
    _panel->setStyleSheet(
        QStringLiteral("#chat_quick_reactions_panel { background: %1; border-radius: 4px; border: 1px solid %4; }"
                       "QPushButton { background: transparent; border: none; border-radius: 0px; text-align: left;"
                       " padding: 0px 16px; color: %2; }"
                       "QPushButton:hover { background: %3; }")
            .arg(hexArgb(pal.color(QPalette::Base)), hexArgb(pal.color(QPalette::Text)),
                 hexArgb(pal.color(QPalette::AlternateBase)), hexArgb(edge)));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    // The base font is picked for the first emoji and set to 20 px; each entry then gets the font
    // `fontFor` picks for its own emoji on that base.
    QFont emojiFont = emoji_text::fontFor(emoji().front(), font());
    emojiFont.setPixelSize(20);
    for (const QString& e : emoji()) {
        auto* entry = new QPushButton(e, _panel);
        entry->setFont(emoji_text::fontFor(e, emojiFont));
        entry->setFixedHeight(kEntryHeight);
        entry->setCursor(Qt::PointingHandCursor);
        // `e` is captured by value, so each button completes with its own emoji.
        connect(entry, &QPushButton::clicked, this, [this, e] { finish({Choice::Emoji, e}); });
        column->addWidget(entry);
        _entries.push_back(entry);
    }
    auto* more = new QPushButton(MaterialIcon::icon(icons::add, pal.color(QPalette::Text), 20), moreText, _panel);
    more->setObjectName(QStringLiteral("chat_more_reactions"));
    more->setFixedHeight(kEntryHeight);
    more->setIconSize({20, 20});
    more->setCursor(Qt::PointingHandCursor);
    connect(more, &QPushButton::clicked, this, [this] { finish({Choice::More, {}}); });
    column->addWidget(more);
    _entries.push_back(more);
    _panel->setMinimumWidth(160);
    _panel->adjustSize();
    _panel->move(kPosition);
}

QCoro::Task<QuickReactionMenu::Choice> QuickReactionMenu::choose(QWidget* from, const QString& moreText) {
    QWidget* window = from->window();
    // The earlier menu completes as Dismissed, so its awaiting caller resumes before the new menu
    // opens.
    if (QuickReactionMenu* open = current(window)) open->finish({});
    auto* menu = new QuickReactionMenu(window, moreText);
    menu->show();
    menu->raise();
    menu->setFocus();
    QCoro::Task<Choice> chosen = menu->_done.future();
    Choice choice = co_await chosen;
    co_return choice;
}

void QuickReactionMenu::finish(Choice choice) {
    // Gone for `current` at once, although deleted later.
    setObjectName(QString());
    hide();
    // The completer still exists here because the widget is only deleted later, from the event
    // loop.
    _done.complete(std::move(choice));
    deleteLater();
}

bool QuickReactionMenu::eventFilter(QObject* watched, QEvent* event) {
    // On every resize of the window the overlay is set to the window's new rect, so clicks
    // anywhere in the window still reach it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void QuickReactionMenu::mousePressEvent(QMouseEvent* event) {
    // A press inside the panel but not on an entry leaves the menu open; only presses outside the
    // panel's geometry dismiss it.
    if (!_panel->geometry().contains(event->position().toPoint())) finish({});
}

void QuickReactionMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish({});
        return;
    }
    QWidget::keyPressEvent(event);
}
