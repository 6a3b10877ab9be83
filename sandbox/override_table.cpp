#include "override_table.h"

#include <limits>

namespace sandbox {

namespace {

// How well an override's path fits: -1 not at all, higher is a closer fit. A pattern
// with a "?" is matched against the path and the query as sent.
qsizetype fit(const QString& pattern, const QString& path, const QString& query) {
    const QString target = pattern.contains(QLatin1Char('?')) ? path + QLatin1Char('?') + query : path;
    if (pattern.endsWith(QLatin1Char('*'))) {
        const QStringView prefix = QStringView(pattern).chopped(1);
        return target.startsWith(prefix) ? prefix.size() : -1;
    }
    return pattern == target ? std::numeric_limits<qsizetype>::max() : -1;
}

} // namespace

void OverrideTable::set(const QString& method, const QString& path, const SandboxServer::Override& answer) {
    const QString upper = method.toUpper();
    m_entries.removeIf([&](const Entry& e) { return e.method == upper && e.path == path; });
    if (answer.times != 0)
        m_entries.append({upper, path, answer});
}

std::optional<SandboxServer::Override> OverrideTable::take(const QString& method, const QString& path,
                                                           const QString& query) {
    qsizetype best = -1;
    qsizetype bestFit = -1;
    // Newest first, so on equal fit the most recent one wins.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry& e = m_entries[i];
        if (e.method != QLatin1String("*") && e.method != method)
            continue;
        const qsizetype f = fit(e.path, path, query);
        if (f > bestFit) {
            bestFit = f;
            best = i;
        }
    }
    if (best < 0)
        return std::nullopt;
    SandboxServer::Override answer = m_entries[best].answer;
    int& left = m_entries[best].answer.times;
    if (left > 0 && --left == 0)
        m_entries.removeAt(best);
    return answer;
}

} // namespace sandbox
