/*
 * Builds a settings row as a horizontal layout of a leading widget, a text column and an optional
 * arrow, and turns clicks and keys into the activated signal. The leading widget is reparented
 * into the row, the subtitle stays hidden until it has text, and setTrailing inserts before the
 * arrow when there is one. Hover and focus only change a faint wash painted over the row.
 */
#include "screens/settings/settings_entry.h"

#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

SettingsEntry::SettingsEntry(QWidget* leading, bool forwardArrow, QWidget* parent)
    : QWidget(parent), _leading(leading) {
    // StrongFocus lets Tab reach the row so Enter and Space can activate it.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(16, 8, 16, 8);
    _row->setSpacing(16);
    // A null leading widget is allowed and leaves the row without one.
    if (_leading) {
        _leading->setParent(this);
        _row->addWidget(_leading, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new QLabel(this);
    // Titles are shown literally, never as rich text.
    _title->setTextFormat(Qt::PlainText);
    QFont f = _title->font();
    f.setPixelSize(16);
    _title->setFont(f);
    _subtitle = new QLabel(this);
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->setProperty("muted", true);
    _subtitle->setWordWrap(true);
    QFont s = _subtitle->font();
    s.setPixelSize(13);
    _subtitle->setFont(s);
    // Hidden until setSubtitle gives it text, so an entry without one stays a single line tall.
    _subtitle->hide();
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    _row->addLayout(texts, 1);
    if (forwardArrow) {
        _arrow = new MaterialIcon(icons::chevronRight, 24, this);
        _row->addWidget(_arrow, 0, Qt::AlignVCenter);
    }
}

void SettingsEntry::setTitle(const QString& title) {
    _title->setText(title);
}

void SettingsEntry::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

void SettingsEntry::setTint(std::optional<QColor> tint) {
    // An empty sheet returns the title to its default colour; the icon is tinted only when the
    // leading widget is a MaterialIcon.
    _title->setStyleSheet(tint ? QStringLiteral("color: %1;").arg(tint->name()) : QString());
    if (auto* icon = qobject_cast<MaterialIcon*>(_leading)) icon->setColor(tint);
}

void SettingsEntry::setTrailing(QWidget* trailing) {
    trailing->setParent(this);
    // The arrow is the last item, so with one the widget goes at count - 1: leading, texts and
    // arrow give count 3 and index 2.
    _row->insertWidget(_arrow ? _row->count() - 1 : _row->count(), trailing, 0, Qt::AlignVCenter);
}

void SettingsEntry::mouseReleaseEvent(QMouseEvent* event) {
    // A press dragged off the row and released outside its rect does not activate it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT activated();
}

void SettingsEntry::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT activated();
        return;
    }
    // Other keys go to QWidget so the usual key handling keeps working.
    QWidget::keyPressEvent(event);
}

void SettingsEntry::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void SettingsEntry::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void SettingsEntry::paintEvent(QPaintEvent*) {
    if (!_hovered && !hasFocus()) return;
    QPainter p(this);
    QColor wash = palette().color(QPalette::WindowText);
    // Hover washes with 0.06 of the text colour, focus alone with 0.04.
    wash.setAlphaF(_hovered ? 0.06 : 0.04);
    p.fillRect(rect(), wash);
}
