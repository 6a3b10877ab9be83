#include "search_text.h"

namespace store {

namespace {
constexpr int kMaxTerms = 8;
const QChar kOpen(0x02);
const QChar kClose(0x03);
} // namespace

QStringList searchTerms(const QString& typed) {
    QStringList terms;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty() && terms.size() < kMaxTerms) {
            terms << word;
        }
        word.clear();
    };
    for (const QChar c : typed) {
        if (c.isLetterOrNumber()) {
            const QChar lower = c.toLower();
            word += lower == QChar(0x0451) ? QChar(0x0435) : lower;
        } else {
            flush();
        }
    }
    flush();
    return terms;
}

QString matchExpression(const QString& typed) {
    QStringList parts;
    for (const QString& term : searchTerms(typed)) {
        // Only letters and digits reach here, so no word can act as an operator of the query
        // syntax (OR, NEAR are upper case; lower-cased they are plain words).
        parts << term + QLatin1Char('*');
    }
    return parts.join(QLatin1Char(' '));
}

std::pair<QString, QList<std::pair<int, int>>> splitMarks(const QString& marked) {
    QString plain;
    plain.reserve(marked.size());
    QList<std::pair<int, int>> marks;
    int start = -1;
    for (const QChar c : marked) {
        if (c == kOpen) {
            start = int(plain.size());
        } else if (c == kClose) {
            if (start >= 0) {
                marks.append({start, int(plain.size()) - start});
            }
            start = -1;
        } else {
            plain += c;
        }
    }
    return {plain, marks};
}

} // namespace store
