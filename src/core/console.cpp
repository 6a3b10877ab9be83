/*
 * Writes diagnostic lines to an installed sink or, when none is set, to standard output as UTF-8,
 * and shortens long text without splitting a surrogate pair.
 */
#include "console.h"

#include <cstdio>

namespace {
console::Sink& sink() {
    static console::Sink s;
    return s;
}
} // namespace

namespace console {

void line(const QString& text) {
    if (sink()) {
        sink()(text);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString cut(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    qsizetype keep = qMax<qsizetype>(0, limit);
    // With limit 3 and an emoji at indexes 2–3, index 2 is a high surrogate, so keep falls to 2
    // and the result is "ab..." rather than a lone half pair.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("...");
}

void setSink(Sink s) {
    sink() = std::move(s);
}

} // namespace console
