#pragma once
// The devhost's loopback HTTP transport: the embedded documents on GET and the
// command bridge on POST /__ipc/<command id>, for pages of its own origin only.

#include <memory>
#include <string>
#include <vector>

#include "host/bridge.h"
#include "host/documents.h"
#include "http_server.h"

namespace brimla::devhost {

struct ServerOptions {
  int port;           // the port the server is bound to
  std::string token;  // the per-start secret a caller shows as "Authorization: Bearer <token>"
};

// The origins under which the devhost serves its pages.
std::vector<std::string> own_origins(int port);

// The devhost's routes. From the head alone, before any body is read: requests
// with more than one Host or Origin header get 400, those whose Host (or Origin,
// when present) is not the devhost's own 403, bridge
// calls without the token 401. `bridge` answers bridge calls (400 with the error
// text on failure), `documents` everything else on GET and HEAD, the entry
// document of the home address with what `first_view` gives.
HttpHandlers routes(ServerOptions options, std::shared_ptr<const host::Bridge> bridge, host::DocumentTable documents,
                    host::FirstViewSource first_view = {});

}  // namespace brimla::devhost
