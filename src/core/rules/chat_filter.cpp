/*
 * Gives the Russian menu title of each chat-list filter.
 */
#include "chat_filter.h"

#include "chat_rules.h"
#include "chat_time.h"

namespace rules {

QString filterTitle(ChatFilter filter) {
    switch (filter) {
    case ChatFilter::unread:
        return QStringLiteral("Непрочитанные");
    case ChatFilter::today:
        return QStringLiteral("Сегодня");
    case ChatFilter::thisWeek:
        return QStringLiteral("На этой неделе");
    case ChatFilter::thisMonth:
        return QStringLiteral("В этом месяце");
    // all falls through to the default title, which any value outside the enum also gets.
    case ChatFilter::all:
        break;
    }
    return QStringLiteral("Все чаты");
}

} // namespace rules
