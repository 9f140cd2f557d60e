#pragma once
// The language choice: one radio entry per choice ("system", "pl", "en", "de"), the current one marked. Choosing an
// entry closes the dialog with that entry's value.

#include "widgets/form_dialog.h"

#include <QStringList>

class QButtonGroup;
class QLabel;
class QRadioButton;

class LanguageDialog : public FormDialog {
    Q_OBJECT
public:
    // The choices in the order they are shown.
    static const QStringList& choices();
    // How a choice is named; the same in every language.
    static QString choiceName(const QString& choice);

    LanguageDialog(LocaleProvider& locale, const QString& current, QWidget* parent = nullptr);

    QRadioButton* entry(const QString& choice) const;

protected:
    void retranslate(const L& l) override;

private:
    QButtonGroup* _group;
    QList<QRadioButton*> _entries;
};
