#pragma once
// The devhost's loopback HTTP transport: the embedded documents on GET and the
// command bridge on POST /__ipc/<command id>, for pages of its own origin only.

#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "host/bridge.h"
#include "host/documents.h"

namespace brimla::devhost {

struct ServerOptions {
  int port;           // the port the server is bound to
  std::string token;  // the per-start secret a caller shows as "Authorization: Bearer <token>"
};

// The origins under which the devhost serves its pages.
std::vector<std::string> own_origins(int port);

// Installs the routes on `server`. Requests whose Host (or Origin, when present)
// is not the devhost's own get 403, calls without the token 401. `bridge` and
// `documents` must outlive `server`; handlers run on the server's threads and
// block until the bridge replies.
void install_routes(httplib::Server& server, ServerOptions options, std::shared_ptr<const host::Bridge> bridge,
                    host::DocumentTable documents);

}  // namespace brimla::devhost
