#pragma once

#include "core/routing/route_table.h"

// Each feature's screens and locations, and the one place that adds them all to the table.
namespace features {
namespace shell {
RouteTable::Feature routes();
}
namespace accounts {
RouteTable::Feature routes();
}
namespace settings {
RouteTable::Feature routes();
}
namespace oauth {
RouteTable::Feature routes();
}
namespace chats {
RouteTable::Feature routes();
}
namespace listings {
RouteTable::Feature routes();
}
namespace reports {
RouteTable::Feature routes();
}
namespace inbox {
RouteTable::Feature routes();
}

// Adds every feature once; later calls change nothing.
void registerRoutes();
} // namespace features
