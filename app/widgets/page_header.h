#pragma once
// The title bar of a page pushed on the Navigator: a back arrow that pops the page, the title, and room for
// actions at the right end.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

class PageHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit PageHeader(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QToolButton* backButton() const { return _back; }
    // Adds `action` at the right end, after the ones added before.
    void addAction(QWidget* action);

Q_SIGNALS:
    // The back arrow was pressed; the page has been popped when nobody else handles it (see setPopsPage).
    void backPressed();

public:
    // Off: the back arrow only signals, for pages that must finish something before they close.
    void setPopsPage(bool pops) { _popsPage = pops; }

protected:
    // The arrow is drawn in the window's text colour, which the header learns only once it is in the window.
    void changeEvent(QEvent* event) override;

private:
    QToolButton* _back;
    QLabel* _title;
    QHBoxLayout* _actions;
    bool _popsPage = true;
};
