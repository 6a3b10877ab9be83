/*
 * Cuts a display text to a limit, stepping back one unit so a surrogate pair is never split.
 */
#include "display_text.h"

namespace displayText {

QString cut(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

} // namespace displayText
