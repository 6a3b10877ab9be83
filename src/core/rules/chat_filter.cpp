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
    case ChatFilter::all:
        break;
    }
    return QStringLiteral("Все чаты");
}

bool passesFilter(const avito::ChatObject& chat, ChatFilter filter, const QDateTime& now) {
    switch (filter) {
    case ChatFilter::unread:
        return isUnread(chat);
    case ChatFilter::today:
        return isToday(chat, now);
    case ChatFilter::thisWeek:
        return isThisWeek(chat, now);
    case ChatFilter::thisMonth:
        return isThisMonth(chat, now);
    case ChatFilter::all:
        break;
    }
    return true;
}

} // namespace rules
