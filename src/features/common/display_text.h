#pragma once

#include <QString>

// Texts from the marketplace have no length bound; what a screen draws has one, so a
// pathological name or message costs no more than a long ordinary one.
namespace displayText {

// Names, titles, listing lines: beyond this they are cut for display.
inline constexpr qsizetype kLineLimit = 300;
// A message body beyond this shows its start and offers the whole text apart.
inline constexpr qsizetype kBodyLimit = 10000;

// The text's first `limit` UTF-16 units, never splitting a surrogate pair, with "…" when cut.
QString cut(const QString& text, qsizetype limit = kLineLimit);
// Whether cut() would shorten it.
inline bool isCut(const QString& text, qsizetype limit = kLineLimit) {
    return text.size() > limit;
}

} // namespace displayText
