#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <string_view>

// Searching the rows' lower-cased keys for a lower-cased text, as every keystroke does for
// every row of a long list: no allocation per row, and the text's first and last
// characters looked for eight places at a time.
namespace rules {

class KeySearch {
public:
    // `lowerText` is already lower-cased; an empty text is found in every key.
    explicit KeySearch(QString lowerText) : m_text(std::move(lowerText)) {}

    bool isEmpty() const { return m_text.isEmpty(); }
    const QString& text() const { return m_text; }
    // Whether the key contains the text (as QString::contains, case-sensitive).
    bool foundIn(QStringView key) const;

private:
    QString m_text;
};

// A walk over many rows tests keys that lie apart on the heap: asking for a key a few rows
// ahead has it in the cache when its turn comes, instead of waiting for memory on every row.
inline void prefetch(const void* at) {
#if defined(__GNUC__)
    __builtin_prefetch(at);
#else
    Q_UNUSED(at);
#endif
}
inline void prefetchKey(const QString& key) {
    prefetch(key.constData());
}
inline constexpr qsizetype kKeysAhead = 8;

// The text lower-cased as QString::toLower does it; the common letters (ASCII, Russian)
// without the general Unicode tables.
QString lowerCased(QString text);

// Appends the text lower-cased as lowerCased does it, at once: UTF-8 as QString::fromUtf8
// reads it, or UTF-16. Gives false, with `out` partly written, for what only the whole
// text's lower-casing can tell (a lone surrogate, U+0130) and for UTF-8 that is not plain
// (malformed, a byte order mark, non-characters): the caller then makes the text and
// lower-cases it whole.
bool appendLowerCased(QVarLengthArray<QChar, 512>& out, std::string_view utf8);
bool appendLowerCased(QVarLengthArray<QChar, 512>& out, QStringView text);

} // namespace rules
