#pragma once
// A widget whose texts follow the active language. Pages and dialog contents are built before they sit in the
// window, where the language scope is, so the texts are read again once the widget is placed and whenever the
// language provider changes.

#include <QWidget>

class L;
class LocaleProvider;

class LocalisedWidget : public QWidget {
public:
    LocalisedWidget(LocaleProvider& locale, QWidget* parent = nullptr);

    // The texts of the nearest language scope; while the widget is not placed in one yet, those of the provider's
    // active language (English for a widget without a provider).
    const L& texts() const;

protected:
    // A widget that hears of a language change only through its window's locale.
    explicit LocalisedWidget(QWidget* parent = nullptr);

    // Sets every text of the widget from `l`; called again on each language change.
    virtual void retranslate(const L& l) = 0;
    // Subclasses call this at the end of their constructor, once their children exist; from then on a move into
    // another parent reads the texts again.
    void retranslateNow();

    bool event(QEvent* event) override;

private:
    LocaleProvider* _locale = nullptr;
    bool _built = false;
};
