#pragma once
// A side column that lists people on the theme's first background: whatever header a sidebar puts at its top, then
// one list of rows keyed by person, each with an avatar, a name and a status. The rows and the header's texts are
// read again when the state tells the sidebar so, on a change of language and once the sidebar is shown (the
// language scope is known once it sits in the window); what each sidebar lists and shows is its own.

#include "theme/theme_tokens.h"
#include "widgets/localised_widget.h"

#include <optional>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QVBoxLayout;
class ThemeProvider;

class PersonListSidebar : public LocalisedWidget {
    Q_OBJECT
public:
    QListView* list() const { return _list; }

protected:
    // `name` is the sidebar's object name, `listName` its list's.
    PersonListSidebar(LocaleProvider& locale, ThemeProvider& theme, const QString& name, const QString& listName,
                      QWidget* parent);

    // The column: a header goes in before the list.
    QVBoxLayout* column() const { return _column; }
    // Lists `model`'s rows, painted by `delegate`; avatars that arrive later are painted then.
    void setRows(QAbstractItemModel* model, QAbstractItemDelegate* delegate);
    // Reads the rows (and the header's texts) again.
    virtual void _refresh() = 0;
    // Paints the column on the theme's first background; a sidebar that colours more calls this too.
    virtual void _applyTheme();

    void retranslate(const L&) override { _refresh(); }
    void showEvent(QShowEvent* event) override;

private:
    ThemeProvider& _theme;
    // The theme the column was last brought to: a step of the chat's own sliders leaves it as it is.
    std::optional<ThemeTokens> _shownTokens;
    QVBoxLayout* _column;
    QListView* _list;
};
