#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace store {

// The words of what the seller typed, as the index sees them: runs of letters and digits,
// lower-cased, "ё" read as "е". At most eight.
QStringList searchTerms(const QString& typed);

// The full-text query for the typed text: every word, each as a prefix ("диван крас" finds
// "диваны красные"). Empty when nothing searchable was typed.
QString matchExpression(const QString& typed);

// A snippet with the index's hit markers (\x02 ... \x03) turned into plain text and spans.
std::pair<QString, QList<std::pair<int, int>>> splitMarks(const QString& marked);

} // namespace store
