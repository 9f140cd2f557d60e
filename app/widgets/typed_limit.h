#pragma once
// Length limits for text fields that count what the user sees: grapheme clusters, so that an emoji (a surrogate
// pair, a ZWJ sequence, a flag, a letter with its marks) counts once and is never cut in half. A limit bounds only
// what the user types or pastes: a value the program puts in (a stored profile, say) is kept whole even when it is
// longer, and the user may then shorten it but not lengthen it.

#include <QObject>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace typed_limit {

// The number of user-perceived characters in `text`.
int graphemes(const QString& text);
// The first `count` user-perceived characters of `text`.
QString firstGraphemes(const QString& text, int count);

// What an edit from `before` to `after` leaves when at most `limit` characters may be held: the inserted part is
// cut at a cluster boundary so that the result holds no more than `limit`, or no more than `before` held when that
// was already over. Deleting is always allowed. `cursor` receives the position after the kept insertion.
QString fitEdit(const QString& before, const QString& after, int limit, int* cursor = nullptr);

}  // namespace typed_limit

// Applies a limit to one field for the field's lifetime. `load` sets a multi-line field's text as the program's
// own value (kept whole); a one-line field's setText already is one.
class TypedLimit : public QObject {
    Q_OBJECT
public:
    static TypedLimit* apply(QLineEdit* field, int limit);
    static TypedLimit* apply(QPlainTextEdit* field, int limit);
    // The limit applied to `field`, or 0 when none was.
    static int of(const QObject* field);

    int limit() const { return _limit; }
    void load(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TypedLimit(QObject* field, int limit);
    int _limit;
    QString _accepted;
    bool _loading = false;
    bool _fixing = false;
};
