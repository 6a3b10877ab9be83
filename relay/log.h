#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// One line per event on standard error (journald keeps it): time, instance, event, key=value.
// Callers never pass tokens or the secret; values are quoted when they hold blanks.
namespace relay::log {

void setInstance(std::string name);
void event(std::string_view name,
           std::initializer_list<std::pair<std::string_view, std::string>> fields = {});

} // namespace relay::log
