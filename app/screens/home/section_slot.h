#pragma once
// One place of the home shell: a filled area that holds at most one section view under a key. Showing the same key
// again keeps the view (and its focus, scroll position and input) and hands it the new selection through `update`;
// another key replaces it.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class SectionSlot : public QWidget {
    Q_OBJECT
public:
    using Make = std::function<QWidget*(QWidget* parent)>;
    using Update = std::function<void(QWidget* view)>;

    explicit SectionSlot(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    // `make` builds the view as a child of the slot; a nullptr from it leaves the slot empty (its fill only). With
    // the key unchanged, `update` (when given) runs on the view kept.
    void place(const QString& key, const Make& make, const Update& update = {});
    // The view goes on the next turn of the event loop: it may be the one whose click handler is running.
    void clear();

    const QString& key() const { return _key; }
    QWidget* view() const { return _view; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor _fill;
    QString _key;
    QPointer<QWidget> _view;
};
