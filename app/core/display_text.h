#pragma once
// How a one-line text that other people chose (a name, a status) is shown: never as the raw stored value.
//
// - Bounded: only a prefix is looked at and at most a fixed number of characters is shown, cut between two
//   characters as the reader sees them and marked with "…", so a huge value costs no more than a short one.
// - One line: line breaks, tabs and other control characters show as spaces.
// - Nothing hidden: invisible format characters (direction overrides and embeddings, zero-width spaces and joiners,
//   word joiners, byte order marks, blank fillers) are dropped, so "bo\u200Bb" shows as "bob"; a joiner inside an
//   emoji sequence stays.
// - Contained: a name that holds right-to-left text is isolated (FSI ... PDI), so it cannot reorder what follows.
// The stored values are never changed.

#include <QString>

#include <vector>

namespace display {

// The most characters (as the reader sees them) that a shown name or one-line text keeps.
inline constexpr int kMaxNameChars = 64;
inline constexpr int kMaxLineChars = 160;

// A one-line text (a status, a nickname in a label): bounded, one line, no invisible characters.
QString line(const QString& text, int maxChars = kMaxLineChars);

// A person's name as shown: `line` with the name's limit, isolated when it holds right-to-left text.
QString name(const QString& text);

// "name#tag", with the name shown as by `name` and the tag bounded.
QString handle(const QString& username, const QString& tag);

// What a shown name looks like, for telling look-alikes apart: compatibility forms folded (full-width and
// mathematical letters), and Cyrillic and Greek letters that are drawn like Latin ones taken as those ("b\u043Eb"
// looks like "bob"). Case stays: "Bob" and "bob" are told apart already.
QString lookAlikeKey(const QString& shown);

// The shown names of one list, in its order: where two entries would show the same name or names that look alike,
// each of them shows "#tag" after it so that neither passes for the other.
struct Person {
    QString name;
    QString tag;
};
std::vector<QString> namesInList(const std::vector<Person>& people);

// How many code units of the values given to these functions this thread has looked at so far: what a huge value
// costs, counted by the work itself, so a suite can bound it on any machine.
qint64 unitsLooked();

}  // namespace display
