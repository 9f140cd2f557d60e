#include "widgets/typed_limit.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextCursor>

#include <algorithm>
#include <vector>

namespace typed_limit {

namespace {

bool isRegionalIndicator(const QString& text, qsizetype from, qsizetype to) {
    if (to - from != 2 || !text[from].isHighSurrogate()) return false;
    const char32_t c = QChar::surrogateToUcs4(text[from], text[from + 1]);
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Every cluster end in `text`, in order. Qt's finder breaks between the two regional indicators of a flag;
// those are joined here, pair by pair, as the grapheme rules have them.
std::vector<qsizetype> clusterEnds(const QString& text) {
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    bool openIndicator = false;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        const bool indicator = isRegionalIndicator(text, start, end);
        if (indicator && openIndicator) {
            ends.back() = end;
            openIndicator = false;
        } else {
            ends.push_back(end);
            openIndicator = indicator;
        }
        start = end;
    }
    return ends;
}

// The cluster boundary at or before `position`, or at or after it.
qsizetype boundaryBefore(const std::vector<qsizetype>& ends, qsizetype position) {
    qsizetype found = 0;
    for (qsizetype end : ends) {
        if (end > position) break;
        found = end;
    }
    return found;
}
qsizetype boundaryAfter(const std::vector<qsizetype>& ends, qsizetype position) {
    if (position <= 0) return 0;
    for (qsizetype end : ends)
        if (end >= position) return end;
    return ends.empty() ? 0 : ends.back();
}

}  // namespace

int graphemes(const QString& text) {
    return int(clusterEnds(text).size());
}

QString firstGraphemes(const QString& text, int count) {
    if (count <= 0) return {};
    const std::vector<qsizetype> ends = clusterEnds(text);
    if (std::size_t(count) >= ends.size()) return text;
    return text.left(ends[std::size_t(count) - 1]);
}

QString fitEdit(const QString& before, const QString& after, int limit, int* cursor) {
    if (cursor) *cursor = -1;
    const int held = graphemes(after);
    const int allowed = std::max(limit, graphemes(before));
    if (held <= allowed) return after;
    // The edit replaced the middle of `before` with after[start, end): find the part both share at either end,
    // widened to whole clusters of `after`.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const std::vector<qsizetype> ends = clusterEnds(after);
    const qsizetype start = boundaryBefore(ends, prefix);
    const qsizetype end = std::max(start, boundaryAfter(ends, after.size() - suffix));
    const QString head = after.left(start), tail = after.mid(end);
    const QString inserted = after.mid(start, end - start);
    // Joined to its neighbours, a cut insertion may count differently than alone: shorten until the whole fits.
    for (int keep = std::min(graphemes(inserted), allowed); keep >= 0; --keep) {
        const QString kept = firstGraphemes(inserted, keep);
        if (keep == 0 || graphemes(head + kept + tail) <= allowed) {
            if (cursor) *cursor = int(head.size() + kept.size());
            return head + kept + tail;
        }
    }
    return head + tail;
}

}  // namespace typed_limit

namespace {
constexpr const char* kLimitProperty = "typedLimit";
}

TypedLimit::TypedLimit(QObject* field, int limit) : QObject(field), _limit(limit) {
    field->setProperty(kLimitProperty, limit);
}

int TypedLimit::of(const QObject* field) {
    return field ? field->property(kLimitProperty).toInt() : 0;
}

TypedLimit* TypedLimit::apply(QLineEdit* field, int limit) {
    auto* self = new TypedLimit(field, limit);
    // The field's own limit counts UTF-16 units and cuts what the program sets, so it stays at its default.
    field->setMaxLength(32767);
    self->_accepted = field->text();
    // A user's edit is announced (textEdited) before the change (textChanged); a program's setText only by the
    // latter, which is therefore taken whole. A fitted edit is followed by the change signal of the unfitted text,
    // so what is held is read from the field, not from the signal.
    connect(field, &QLineEdit::textEdited, self, [self, field](const QString& text) {
        int cursor = -1;
        const QString fitted = typed_limit::fitEdit(self->_accepted, text, self->_limit, &cursor);
        if (fitted == text) return;
        field->setText(fitted);
        field->setCursorPosition(cursor);
    });
    connect(field, &QLineEdit::textChanged, self, [self, field] { self->_accepted = field->text(); });
    // A form may fill the field with its signals blocked: what it holds when the user starts an edit is read then.
    field->installEventFilter(self);
    return self;
}

TypedLimit* TypedLimit::apply(QPlainTextEdit* field, int limit) {
    auto* self = new TypedLimit(field, limit);
    self->_accepted = field->toPlainText();
    // A multi-line field tells no user edit from a program's: the program's own values come through load().
    connect(field, &QPlainTextEdit::textChanged, self, [self, field] {
        const QString text = field->toPlainText();
        if (self->_loading || self->_fixing) {
            self->_accepted = text;
            return;
        }
        int cursor = -1;
        const QString fitted = typed_limit::fitEdit(self->_accepted, text, self->_limit, &cursor);
        self->_accepted = fitted;
        if (fitted == text) return;
        self->_fixing = true;
        field->setPlainText(fitted);
        QTextCursor at = field->textCursor();
        at.setPosition(std::clamp(cursor, 0, int(fitted.size())));
        field->setTextCursor(at);
        self->_fixing = false;
    });
    return self;
}

bool TypedLimit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::Drop:
        case QEvent::ContextMenu:
        case QEvent::MouseButtonPress:
            if (auto* line = qobject_cast<QLineEdit*>(watched)) _accepted = line->text();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void TypedLimit::load(const QString& text) {
    auto* field = qobject_cast<QPlainTextEdit*>(parent());
    if (!field) {
        if (auto* line = qobject_cast<QLineEdit*>(parent())) line->setText(text);
        return;
    }
    _loading = true;
    field->setPlainText(text);
    _accepted = field->toPlainText();
    _loading = false;
}
