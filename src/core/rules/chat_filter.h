#pragma once

#include "core/avito/messenger_types.h"

#include <QDateTime>
#include <QString>

#include <array>

// The chat list's filter, in its menu order. Icons belong to the view.
namespace rules {

enum class ChatFilter { all, unread, today, thisWeek, thisMonth };

inline constexpr std::array<ChatFilter, 5> kChatFilters = {
    ChatFilter::all, ChatFilter::unread, ChatFilter::today, ChatFilter::thisWeek, ChatFilter::thisMonth};

// `_getFilterTitle`: "Все чаты", "Непрочитанные", "Сегодня", "На этой неделе", "В этом месяце".
QString filterTitle(ChatFilter filter);

} // namespace rules
