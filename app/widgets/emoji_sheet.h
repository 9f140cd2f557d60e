#pragma once
// The emoji sheet: a fixed set of 206 emoji in six tabs at the bottom of the window. showEmojiPicker hands back the
// emoji the user taps, or none when the sheet is dismissed (a tap outside it, Escape).

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class L;
class QStackedWidget;
class QTabBar;

struct EmojiCategory {
    QString key;
    std::vector<QString> emoji;  // one code point each, some followed by U+FE0F
};

class EmojiSheet : public QWidget {
    Q_OBJECT
public:
    explicit EmojiSheet(QWidget* parent = nullptr);

    // The six categories in tab order.
    static const std::vector<EmojiCategory>& categories();
    // The tab label of a category: the five named keys have their own text, any other key is "other".
    static QString _categoryLabel(const QString& key, const L& l);

    QTabBar* tabBar() const { return _tabs; }
    // The cell buttons of tab `index`, in table order.
    QList<QWidget*> cells(int index) const;

Q_SIGNALS:
    void picked(const QString& emoji);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _retranslate();
    QTabBar* _tabs;
    QStackedWidget* _pages;
};

// Opens the sheet over `context`'s window; the tab labels come from the language of `context`.
QCoro::Task<std::optional<QString>> showEmojiPicker(QWidget* context);
