#pragma once

#include <QString>
#include <QStringView>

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
inline void prefetchKey(const QString& key) {
#if defined(__GNUC__)
    __builtin_prefetch(key.constData());
#else
    Q_UNUSED(key);
#endif
}
inline constexpr qsizetype kKeysAhead = 8;

// The text lower-cased as QString::toLower does it; the common letters (ASCII, Russian)
// without the general Unicode tables.
QString lowerCased(QString text);

} // namespace rules
