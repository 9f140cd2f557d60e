#pragma once
// The quick-reaction pop-up menu: eight emoji and "More...", always at 200, 200 of the window. It lives in the
// window (no nested event loop): `choose` shows it and completes with what the user picked.

#include "core/async.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QuickReactionMenu : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        enum Kind { Dismissed, Emoji, More } kind = Dismissed;
        QString emoji;
    };
    static const QStringList& emoji();
    static constexpr QPoint kPosition{200, 200};
    static constexpr int kEntryHeight = 48;

    // Opens the menu in `from`'s window, styled by `from`'s palette.
    static QCoro::Task<Choice> choose(QWidget* from, const QString& moreText);
    // The menu open in `widget`'s window, if any.
    static QuickReactionMenu* current(QWidget* widget);

    // Ends the menu with `choice` (a click does this).
    void finish(Choice choice);
    // The entries: one per emoji, then "More...".
    QList<QWidget*> entries() const { return _entries; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QuickReactionMenu(QWidget* window, const QString& moreText);
    QWidget* _panel;
    QList<QWidget*> _entries;
    Completer<Choice> _done;
};
