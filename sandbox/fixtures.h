#pragma once

#include "sandbox_server.h"

#include <QList>

namespace sandbox {

// The ready-made sellers. Their credentials are fixed so the demo's stored accounts
// keep working across restarts. Addresses of the sandbox's own files (avatars) are kept
// as paths ("/static/avatar/10000001.png"); answers put the server's base URL in front.
QList<SandboxServer::Seller> seedSellers();

} // namespace sandbox
