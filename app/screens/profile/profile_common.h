#pragma once
// What the profile page, the pop-up and the editing page share: whether a page is still open, and the small
// builders of their buttons and labels.

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>

class QPushButton;
class QWidget;

namespace profile_common {

// True while the page that holds `widget` is on its navigator's stack (covered or not). A popped page stays
// alive until its deferred delete, so a QPointer alone does not tell. Outside a navigator: while it exists.
bool onStack(const QWidget* widget);

// A filled (or outlined) button with a Material icon before its text.
QPushButton* iconButton(char32_t codePoint, const QColor& iconColor, bool outlined, int iconSize = 18,
                        QWidget* parent = nullptr);

}  // namespace profile_common

// While busy, a button shows a turning arc in the accent colour in place of its icon (its size and text stay put).
class ButtonSpinner : public QObject {
public:
    ButtonSpinner(QPushButton* button, int pixelSize);
    void setBusy(bool busy);
    bool busy() const { return _busy; }
    // The icon shown while not busy.
    void setIdleIcon(const QIcon& icon);

private:
    void _draw();
    QPushButton* _button;
    int _size;
    QIcon _idle;
    QTimer _tick;
    int _angle = 0;
    bool _busy = false;
};
