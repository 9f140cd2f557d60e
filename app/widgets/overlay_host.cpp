#include "widgets/overlay_host.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

OverlayHost* OverlayHost::of(QWidget* widget) {
    QWidget* window = widget->window();
    if (auto* host = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    return new OverlayHost(window);
}

OverlayHost::OverlayHost(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("overlayHost"));
    setFocusPolicy(Qt::StrongFocus);
    window->installEventFilter(this);
    setGeometry(window->rect());
    hide();
}

OverlayHost::~OverlayHost() {
    auto entries = std::move(_entries);
    _entries.clear();
    for (auto& e : entries) e.done.complete(QVariant());
}

QCoro::Task<QVariant> OverlayHost::show(QWidget* content, Kind kind, bool dismissible) {
    // A frame holds the content and paints the surface it sits on, with the corners the window's style gives.
    auto* frame = new QWidget(this);
    frame->setObjectName(kind == Kind::Dialog ? QStringLiteral("overlayDialog") : QStringLiteral("overlaySheet"));
    frame->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(content);
    Entry entry{frame, content, kind, dismissible, {}, QApplication::focusWidget()};
    auto result = entry.done.future();
    _entries.push_back(std::move(entry));
    setGeometry(parentWidget()->rect());
    QWidget::show();
    raise();
    frame->show();
    _layoutEntries();
    // Taken the way a pop-up takes it: a text field under the overlay keeps its selection and caret, so an emoji
    // picked from a sheet goes where the user left off.
    content->setFocus(Qt::PopupFocusReason);
    return result;
}

bool OverlayHost::close(QWidget* content, QVariant result) {
    for (QWidget* w = content; w; w = w->parentWidget()) {
        auto* host = qobject_cast<OverlayHost*>(w->parentWidget());
        if (!host) continue;
        for (std::size_t i = 0; i < host->_entries.size(); ++i)
            if (host->_entries[i].frame == w) return host->_closeAt(i, std::move(result));
    }
    return false;
}

bool OverlayHost::closeTop(QVariant result) {
    if (_entries.empty()) return false;
    return _closeAt(_entries.size() - 1, std::move(result));
}

bool OverlayHost::_closeAt(std::size_t index, QVariant result) {
    Entry entry = std::move(_entries[index]);
    _entries.erase(_entries.begin() + std::ptrdiff_t(index));
    if (entry.frame) {
        // Handed back before the frame hides: hiding a widget that holds the focus would pass it on as if by Tab,
        // and a text field taking it that way selects all its text.
        QWidget* focused = QApplication::focusWidget();
        const bool focusInside = !focused || focused == this || entry.frame->isAncestorOf(focused);
        if (focusInside && entry.focusBefore && entry.focusBefore->isVisible() && entry.focusBefore->isEnabled()) {
            entry.focusBefore->setFocus(Qt::PopupFocusReason);
        }
        entry.frame->hide();
        entry.frame->deleteLater();
    }
    if (_entries.empty()) hide();
    update();
    entry.done.complete(std::move(result));
    return true;
}

QWidget* OverlayHost::topContent() const {
    return _entries.empty() ? nullptr : _entries.back().content;
}

void OverlayHost::_layoutEntries() {
    const QRect area = rect();
    for (auto& e : _entries) {
        if (!e.frame) continue;
        const QSize hint = e.frame->sizeHint().expandedTo(e.frame->minimumSizeHint());
        if (e.kind == Kind::Dialog) {
            const int w = std::min(std::max(hint.width(), 360), area.width() - 48);
            const int h = std::min(std::max(hint.height(), e.frame->heightForWidth(w)), area.height() - 48);
            e.frame->setGeometry((area.width() - w) / 2, (area.height() - h) / 2, w, h);
        } else {
            const int w = std::min(area.width(), 640);
            const int h = std::min(hint.height(), area.height() * 9 / 10);
            e.frame->setGeometry((area.width() - w) / 2, area.height() - h, w, h);
        }
        e.frame->raise();
    }
}

bool OverlayHost::event(QEvent* event) {
    // A dialog whose content grew (an error line that appears, a text that wraps anew) asks for room: each frame
    // is placed again at its new size instead of squeezing what it holds.
    if (event->type() == QEvent::LayoutRequest) _layoutEntries();
    return QWidget::event(event);
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _layoutEntries();
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) {
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayHost::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // A press that a widget inside an overlay leaves unhandled (on the dialog's own background, beside a label)
    // comes up to the host too; only a press outside every overlay is one on the scrim.
    const QPoint at = event->position().toPoint();
    for (const Entry& e : _entries)
        if (e.frame && e.frame->isVisible() && e.frame->geometry().contains(at)) return;
    if (!_entries.empty() && _entries.back().dismissible) closeTop();
}

void OverlayHost::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !_entries.empty() && _entries.back().dismissible) {
        closeTop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayHost::paintEvent(QPaintEvent*) {
    if (_entries.empty()) return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 140));
}
