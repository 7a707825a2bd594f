/*
 * Turns HTTP requests into document lookups and bridge calls, in two stages that `routes` packs
 * into one HttpHandlers. The screen stage reads only the method, target and headers and returns
 * either a refusal or nullopt, which lets the request go on. The serve stage then chooses by
 * method and path. It checks neither token nor origin, so it relies on screen having run first.
 * Both use the same test for a bridge call, so a request that reaches the bridge is one that
 * needed the token.
 */
#include "server.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "host/url.h"

namespace brimla::devhost {

namespace {

using host::Json;

constexpr std::string_view kIpcPrefix = "/__ipc/";

// Equal texts, in time that does not depend on where they differ.
bool same_secret(std::string_view given, std::string_view expected) {
  // Also keeps expected[i] in range below; a wrong length is therefore answered early.
  if (given.size() != expected.size()) return false;
  // Differences are ORed in, so a later match cannot clear an earlier mismatch; volatile keeps the
  // loop from being cut short.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    difference = difference | static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // std::tolower is undefined for negative values, which a plain char above 127 can be, hence the
  // casts.
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// Empty for a missing header or another scheme, which same_secret refuses as long as the real
// token is not empty.
std::string_view bearer_token(const HttpRequest& request) {
  const std::string_view header = request.header("Authorization").value_or("");
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() < kScheme.size() || !equals_ignoring_case(header.substr(0, kScheme.size()), kScheme)) return {};
  return header.substr(kScheme.size());
}

// Error texts can carry bytes of the request (an unknown command id); never let
// them make the answer invalid JSON.
HttpResponse json_answer(int status, const Json& value) {
  return {status, "application/json", value.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

std::string_view without_query(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

bool is_bridge_call(const HttpRequest& request) {
  // The bare prefix names no command, so a POST to "/__ipc/" or "/__ipc/?a=1" is no bridge call
  // and ends as 404 in serve.
  return request.method == "POST" && without_query(request.target).starts_with(kIpcPrefix) &&
         without_query(request.target).size() > kIpcPrefix.size();
}

}  // namespace

std::vector<std::string> own_origins(int port) {
  const std::string suffix = ":" + std::to_string(port);
  // Order matters: serve takes the first entry as the origin of calls that send none.
  return {"http://127.0.0.1" + suffix, "http://localhost" + suffix};
}

HttpHandlers routes(ServerOptions options, std::shared_ptr<const host::Bridge> bridge, host::DocumentTable documents,
                    host::FirstViewSource first_view) {
  const std::vector<std::string> origins = own_origins(options.port);
  const std::string suffix = ":" + std::to_string(options.port);
  const std::vector<std::string> hosts = {"127.0.0.1" + suffix, "localhost" + suffix};

  HttpHandlers handlers;
  handlers.screen = [hosts, origins, token = options.token](const HttpRequest& request) -> std::optional<HttpResponse> {
    // One of each, or a check of the first could pass what a later reader takes
    // from another.
    if (request.header_count("Host") > 1 || request.header_count("Origin") > 1)
      return HttpResponse{400, "text/plain", "Bad Request"};
    // DNS rebinding: a foreign name that resolves to loopback still names itself
    // in Host, and a foreign page names itself in Origin.
    const auto host = request.header("Host");
    const auto origin = request.header("Origin");
    const bool own_host = host && std::ranges::find(hosts, *host) != hosts.end();
    // Origin may be absent, since browsers leave it out when simply opening a page; Host may not.
    const bool own_origin = !origin || std::ranges::find(origins, *origin) != origins.end();
    if (!own_host || !own_origin) return HttpResponse{403, "text/plain", "Forbidden"};
    if (is_bridge_call(request) && !same_secret(bearer_token(request), token))
      return json_answer(401, "Unauthorized");
    return std::nullopt;
  };

  handlers.serve = [origins, bridge, documents, first_view](HttpRequest request, Respond respond) {
    if (request.method == "GET" || request.method == "HEAD") {
      // The raw target: the document service does its own percent-decoding.
      auto document =
          host::serve_document(documents, without_query(request.target), host::query_of(request.target), first_view);
      if (!document) return respond(HttpResponse{404, "text/plain", "Not found"});
      return respond(HttpResponse{200, std::move(document->media_type), std::move(document->body)});
    }
    if (!is_bridge_call(request)) {
      if (request.method == "POST") return respond(HttpResponse{404, "text/plain", "Not found"});
      return respond(HttpResponse{405, "text/plain", "Method Not Allowed"});
    }
    // With exceptions off, bad JSON gives a discarded value. An empty body does too, so a command
    // without arguments still needs "{}".
    Json args = Json::parse(request.body, nullptr, false);
    if (args.is_discarded() || !args.is_object())
      return respond(json_answer(400, "The request body must be a JSON object"));
    host::Request call;
    call.origin = std::string(request.header("Origin").value_or(origins.front()));
    call.window_label = "main";
    // Decoded only after the query is cut off, so an encoded "%3F" stays part of the command id.
    call.command = host::percent_decode(without_query(request.target).substr(kIpcPrefix.size()));
    call.args = std::move(args);
    // `respond` is captured by copy, so it stays valid if the outcome arrives after this handler
    // has returned.
    bridge->invoke(std::move(call), [respond](host::Outcome result) {
      respond(result ? json_answer(200, *result) : json_answer(400, result.error()));
    });
  };
  return handlers;
}

}  // namespace brimla::devhost
