#pragma once

#include "sandbox_server.h"

#include <QList>
#include <QString>

#include <optional>

namespace sandbox {

// Canned answers that take precedence over the routes, each for a number of requests.
class OverrideTable {
public:
    // Replaces an earlier override for the same method and path.
    void set(const QString& method, const QString& path, const SandboxServer::Override& answer);
    void clear() { m_entries.clear(); }

    // The override that applies to this request, if any, counted as used. An exact path
    // wins over a prefix; among prefixes, the longest; then the most recently set.
    std::optional<SandboxServer::Override> take(const QString& method, const QString& path,
                                                const QString& query = {});

private:
    struct Entry {
        QString method;
        QString path;
        SandboxServer::Override answer;
    };
    QList<Entry> m_entries;
};

} // namespace sandbox
