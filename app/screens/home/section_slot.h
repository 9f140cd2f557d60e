#pragma once
// One place of the home shell: a filled area that holds at most one section view under a key. Showing the same key
// again keeps the view (and its focus, scroll position and input); another key replaces it.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class SectionSlot : public QWidget {
    Q_OBJECT
public:
    explicit SectionSlot(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    // `make` builds the view as a child of the slot; a nullptr from it leaves the slot empty (its fill only).
    void place(const QString& key, const std::function<QWidget*(QWidget* parent)>& make);
    void clear();

    const QString& key() const { return key_; }
    QWidget* view() const { return view_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor fill_;
    QString key_;
    QPointer<QWidget> view_;
};
