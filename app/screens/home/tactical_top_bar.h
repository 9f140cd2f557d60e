#pragma once
// The home shell's top bar: the product mark and the signed-in handle on the first line, the three section tabs on
// the second. It shows what it is given; the shell updates it after every change.

#include "screens/home/home_shell_state.h"
#include "theme/theme_tokens.h"

#include <QWidget>

#include <array>

class L;
class MaterialIcon;
class QLabel;
class TacticalTab;

class TacticalTopBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kMark = QStringLiteral("[ QALMORA ]");
    static inline const QString kOnlinePrefix = QStringLiteral("ONLINE  ·  ");
    static inline const QString kSeparator = QStringLiteral("  ·  ");

    explicit TacticalTopBar(QWidget* parent = nullptr);

    // `handle` is the signed-in user's "name#1234" as shown, empty without a user. While the gateway is not
    // `connected` the line says that it is connecting instead of "ONLINE".
    void refresh(TopSection section, const QString& handle, bool connected, int unreadDmCount,
                 const ThemeTokens& tokens, const L* texts);

    TacticalTab* tab(TopSection section) const { return _tabs[std::size_t(section)]; }
    QString statusLine() const;

Q_SIGNALS:
    void sectionTapped(TopSection section);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _mark;
    MaterialIcon* _broadcast;
    QLabel* _status;
    std::array<TacticalTab*, 3> _tabs{};
    QColor _fill;
};
