#pragma once
// Dialogs and bottom sheets drawn inside the window (so they show in screenshots and never open a nested event loop).
// Showing one returns the result it is closed with; a tap on the scrim or Escape closes it with a null result when
// it is dismissible.

#include "core/async.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <vector>

class OverlayHost : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Dialog, BottomSheet };

    // The host of `widget`'s window, created on first use as a child of the top-level widget.
    static OverlayHost* of(QWidget* widget);

    // Takes ownership of `content`.
    QCoro::Task<QVariant> show(QWidget* content, Kind kind, bool dismissible = true);
    QCoro::Task<QVariant> showDialog(QWidget* content, bool dismissible = true) {
        return show(content, Kind::Dialog, dismissible);
    }
    QCoro::Task<QVariant> showBottomSheet(QWidget* content, bool dismissible = true) {
        return show(content, Kind::BottomSheet, dismissible);
    }
    // Closes the overlay that holds `content` (the content itself or a widget inside it).
    static bool close(QWidget* content, QVariant result = {});
    // Closes the topmost overlay.
    bool closeTop(QVariant result = {});

    int count() const { return int(_entries.size()); }
    QWidget* topContent() const;

    ~OverlayHost() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit OverlayHost(QWidget* window);
    struct Entry {
        QPointer<QWidget> frame;
        QWidget* content;
        Kind kind;
        bool dismissible;
        Completer<QVariant> done;
        // What had the keyboard focus when the overlay opened; it gets it back when the overlay closes.
        QPointer<QWidget> focusBefore;
    };
    void _layoutEntries();
    bool _closeAt(std::size_t index, QVariant result);
    std::vector<Entry> _entries;
};
