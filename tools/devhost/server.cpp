#include "server.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <string_view>

namespace brimla::devhost {

namespace {

using host::Json;

constexpr std::string_view kIpcPrefix = "/__ipc/";
constexpr std::size_t kMaxBody = 1 << 20;

// Equal texts, in time that does not depend on where they differ.
bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    difference = difference | static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

std::string bearer_token(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() < kScheme.size() || !equals_ignoring_case(std::string_view(header).substr(0, kScheme.size()), kScheme))
    return {};
  return header.substr(kScheme.size());
}

// Error texts can carry bytes of the request (an unknown command id); never let
// them make the answer invalid JSON.
std::string to_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void answer_json(httplib::Response& response, int status, const Json& value) {
  response.status = status;
  response.set_content(to_text(value), "application/json");
}

std::string_view without_query(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

}  // namespace

std::vector<std::string> own_origins(int port) {
  const std::string suffix = ":" + std::to_string(port);
  return {"http://127.0.0.1" + suffix, "http://localhost" + suffix};
}

void install_routes(httplib::Server& server, ServerOptions options, std::shared_ptr<const host::Bridge> bridge,
                    host::DocumentTable documents) {
  const std::vector<std::string> origins = own_origins(options.port);
  const std::string suffix = ":" + std::to_string(options.port);
  const std::vector<std::string> hosts = {"127.0.0.1" + suffix, "localhost" + suffix};

  server.set_payload_max_length(kMaxBody);

  // DNS rebinding: a foreign name that resolves to loopback still names itself
  // in Host, and a foreign page names itself in Origin.
  server.set_pre_routing_handler([hosts, origins](const httplib::Request& request, httplib::Response& response) {
    const bool own_host = std::ranges::find(hosts, request.get_header_value("Host")) != hosts.end();
    const bool own_origin = !request.has_header("Origin") ||
                            std::ranges::find(origins, request.get_header_value("Origin")) != origins.end();
    if (own_host && own_origin) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 403;
    response.set_content("Forbidden", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Get(".*", [documents](const httplib::Request& request, httplib::Response& response) {
    // The raw target: the document service does its own percent-decoding.
    auto document = host::serve_document(documents, without_query(request.target));
    if (!document) {
      response.status = 404;
      response.set_content("Not found", "text/plain");
      return;
    }
    response.status = 200;
    response.set_content(std::move(document->body), document->media_type);
  });

  server.Post("/__ipc/.+", [options, origins, bridge](const httplib::Request& request, httplib::Response& response) {
    if (!same_secret(bearer_token(request), options.token)) {
      answer_json(response, 401, "Unauthorized");
      return;
    }
    Json args = Json::parse(request.body, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
      answer_json(response, 400, "The request body must be a JSON object");
      return;
    }
    const std::string_view target = without_query(request.target);
    host::Request call;
    call.origin = request.has_header("Origin") ? request.get_header_value("Origin") : origins.front();
    call.window_label = "main";
    call.command = httplib::detail::decode_url(std::string(target.substr(kIpcPrefix.size())), false);
    call.args = std::move(args);

    auto promise = std::make_shared<std::promise<host::Outcome>>();
    auto outcome = promise->get_future();
    bridge->invoke(std::move(call), [promise](host::Outcome result) { promise->set_value(std::move(result)); });
    const host::Outcome result = outcome.get();
    if (result)
      answer_json(response, 200, *result);
    else
      answer_json(response, 400, result.error());
  });
}

}  // namespace brimla::devhost
