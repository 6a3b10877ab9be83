#pragma once

#include "core/avito/messenger_types.h"

#include <memory>
#include <string_view>

namespace rules {

// A chat as read, held by a row for opening it. List rows are moved and sorted often (a
// merge of pages, a chat moving to the top), and a record moved between two pages' arenas
// would be copied value by value; held by pointer it is never copied. The record stays in
// the storage it was parsed into and is never changed after it is made: a change makes a
// new record. Reads like the record itself.
class SharedChat {
public:
    SharedChat() = default;
    explicit SharedChat(avito::ChatObject chat)
        : m_chat(std::make_shared<const avito::ChatObject>(std::move(chat))) {}

    const avito::ChatObject& get() const { return m_chat ? *m_chat : empty(); }
    operator const avito::ChatObject&() const { return get(); }
    const avito::ChatObject* operator->() const { return &get(); }

    const boost::json::value& at(std::string_view key) const { return get().at(key); }
    const boost::json::value* if_contains(std::string_view key) const { return get().if_contains(key); }
    bool contains(std::string_view key) const { return get().contains(key); }

private:
    static const avito::ChatObject& empty() {
        static const avito::ChatObject none;
        return none;
    }

    std::shared_ptr<const avito::ChatObject> m_chat;
};

} // namespace rules
