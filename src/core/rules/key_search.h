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

// The text lower-cased as QString::toLower does it; the common letters (ASCII, Russian)
// without the general Unicode tables.
QString lowerCased(QString text);

} // namespace rules
