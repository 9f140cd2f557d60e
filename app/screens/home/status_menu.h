#pragma once
// The status menu of the own avatar: a pop-up inside the window at a fixed point, listing the three presence values
// and the custom-status entry. It resolves with the chosen value, or none when dismissed (a click outside it,
// Escape, or the window going away).

#include "core/async.h"
#include "theme/theme_tokens.h"

#include <QString>
#include <QWidget>

#include <optional>

class L;
class QPushButton;

class StatusMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint kAnchor{80, 400};
    static inline const QString kCustom = QStringLiteral("__custom__");

    // Opens the menu over `widget`'s window.
    static QCoro::Task<std::optional<QString>> open(QWidget* widget, const ThemeTokens& tokens, const L& texts);
    // The menu open in `widget`'s window, if any.
    static StatusMenu* current(QWidget* widget);

    QWidget* panel() const { return _panel; }
    // The entry for `value` ("online", "idle", "dnd" or kCustom).
    QPushButton* entry(const QString& value) const;
    void choose(const std::optional<QString>& value);

    ~StatusMenu() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    StatusMenu(QWidget* window, const ThemeTokens& tokens, const L& texts);
    QWidget* _panel;
    Completer<std::optional<QString>> _done;
};
