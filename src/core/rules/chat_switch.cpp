/*
 * Finds and ranks the quick switcher's candidates for a typed query. switchMatches folds the query
 * (whitespace collapsed, lower case, ё as е) and splits it into words, then keeps one index per
 * key, the one with the largest lastCreated. Each kept candidate is tested against its folded
 * title, name and account through occurrence. It gets a rank from 0 to 2, is sorted by rank,
 * recency, title and key, and the first `limit` indexes are returned.
 */
#include "chat_switch.h"

#include <QHash>

#include <algorithm>

namespace rules {

namespace {

QString folded(const QString& text) {
    QString out = text.toLower();
    // Both the query and every field pass through here, so "семен" finds "Семён" and "семён" finds
    // "Семен".
    out.replace(QChar(0x0451), QChar(0x0435)); // ё -> е
    return out;
}

// Where `word` occurs in `text`: 2 at the start of a word, 1 inside one, 0 nowhere.
int occurrence(const QString& text, const QString& word) {
    int best = 0;
    // The search restarts one past each hit, so overlapping hits are seen. Example: "ан" in
    // "банан" is found at 1 after 'б' and at 3 after 'н', neither a word start, so the result is
    // 1.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        if (at == 0 || !text.at(at - 1).isLetterOrNumber())
            return 2;
        best = 1;
    }
    return best;
}

} // namespace

QList<int> switchMatches(const QList<SwitchCandidate>& candidates, const QString& query, int limit) {
    const QString whole = folded(query.simplified());
    const QStringList words = whole.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    // One entry per chat: the newest.
    QHash<QString, int> newest;
    // With equal lastCreated the comparison is strict, so the earlier index stays.
    for (int i = 0; i < candidates.size(); ++i) {
        const auto it = newest.find(candidates[i].key);
        if (it == newest.end())
            newest.insert(candidates[i].key, i);
        else if (candidates[i].lastCreated > candidates[*it].lastCreated)
            *it = i;
    }

    struct Match {
        int index;
        int rank;
    };
    std::vector<Match> matches;
    // QHash order is arbitrary, but the sort below ends on the key, which is unique here, so the
    // output does not depend on it.
    for (const int i : std::as_const(newest)) {
        const SwitchCandidate& c = candidates[i];
        const QString fields[] = {folded(c.title), folded(c.name), folded(c.account)};
        bool all = true;
        bool starts = true;
        // For an empty query there are no words, so `all` and `starts` stay true and every chat
        // passes.
        for (const QString& word : words) {
            int found = 0;
            for (const QString& field : fields)
                found = std::max(found, occurrence(field, word));
            all = all && found > 0;
            starts = starts && found == 2;
        }
        if (!all)
            continue;
        int rank = 2;
        // Only title and name count for rank 0, not account. Example: "ив пет" against the name
        // "иван петров" is no prefix, but each word starts a word, so the rank is 1.
        if (whole.isEmpty() || fields[0].startsWith(whole) || fields[1].startsWith(whole))
            rank = 0;
        else if (starts)
            rank = 1;
        matches.push_back({i, rank});
    }
    std::sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        const SwitchCandidate& x = candidates[a.index];
        const SwitchCandidate& y = candidates[b.index];
        if (x.lastCreated != y.lastCreated)
            return x.lastCreated > y.lastCreated;
        if (x.title != y.title)
            return x.title < y.title;
        return x.key < y.key;
    });
    QList<int> out;
    for (const Match& m : matches) {
        // A limit of 0 or below gives an empty list.
        if (out.size() >= limit)
            break;
        out.append(m.index);
    }
    return out;
}

} // namespace rules
