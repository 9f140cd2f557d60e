/*
 * A dialog with one radio row per language choice. Choosing a row closes the dialog with that
 * row's choice value. The choice list and the `_entries` list share their order, which is how
 * `entry` finds a row. Only the title is translated; the choice names stay the same in every
 * language.
 */
#include "screens/settings/language_dialog.h"

#include "l10n/l.h"
#include "screens/settings/row_button.h"
#include "widgets/overlay_host.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>

// A function-local static, so every call returns the same list; its order sets both the display
// order and the indexes into `_entries`.
const QStringList& LanguageDialog::choices() {
    static const QStringList list{QStringLiteral("system"), QStringLiteral("pl"), QStringLiteral("en"),
                                  QStringLiteral("de")};
    return list;
}

QString LanguageDialog::choiceName(const QString& choice) {
    if (choice == u"pl") return QStringLiteral("Polski");
    if (choice == u"en") return QStringLiteral("English");
    if (choice == u"de") return QStringLiteral("Deutsch");
    // Any other value, "system" included, gets the combined name written in all three languages.
    return QStringLiteral("Systemowy / System / Systemsprache");
}

LanguageDialog::LanguageDialog(LocaleProvider& locale, const QString& current, QWidget* parent)
    : FormDialog(locale, 4, parent) {
    setObjectName(QStringLiteral("languageDialog"));
    title()->setWordWrap(true);
    addSpacing(8);
    _group = new QButtonGroup(this);
    for (const QString& choice : choices()) {
        auto* radio = new RowButton<QRadioButton>(choiceName(choice), this);
        radio->setObjectName(choice);
        radio->setMinimumHeight(40);
        // If `current` matches no choice, no row starts checked.
        radio->setChecked(choice == current);
        // The button group makes the radios exclusive, so checking one unchecks the others.
        _group->addButton(radio);
        _entries.append(radio);
        addRow(radio);
        // A tap on the marked entry chooses it again, so `clicked`, not `toggled`.
        connect(radio, &QRadioButton::clicked, this, [this, choice] { OverlayHost::close(this, choice); });
    }
    retranslateNow();
}

QRadioButton* LanguageDialog::entry(const QString& choice) const {
    const auto i = choices().indexOf(choice);
    // Entries are appended in `choices()` order, so the index carries over. An unknown choice
    // returns null.
    return i < 0 ? nullptr : _entries.at(i);
}

void LanguageDialog::retranslate(const L& l) {
    title()->setText(l.languageDialogTitle());
}
