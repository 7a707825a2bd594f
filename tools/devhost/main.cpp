// brimla-devhost [--port N] [--token T]
//
// A developer tool, not shipped: serves the embedded interface and the command
// bridge on 127.0.0.1 over HTTP, against the user's real database, so the
// interface can run in a browser (hot reload, headless tests). Prints one line,
// http://127.0.0.1:PORT/?token=T, once it accepts requests; stops on SIGTERM or
// SIGINT with status 0.

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <asio/thread_pool.hpp>

#include "app/db_connection.h"
#include "commands/dispatcher.h"
#include "db/setup_db.h"
#include "host/acl.h"
#include "host/bridge.h"
#include "host/channels.h"
#include "host/config.h"
#include "host/documents.h"
#include "host/paths.h"
#include "host/plugins/app.h"
#include "host/plugins/event.h"
#include "host/plugins/updater.h"
#include "host/state.h"
#include "server.h"

namespace {

using namespace brimla;

constexpr std::string_view kIdentifier = "com.brimla.app";
constexpr int kStartupFailure = 101;
constexpr int kUsageError = 2;

struct Arguments {
  int port = 0;
  std::string token;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (name == "--port") {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), arguments.port);
      if (error != std::errc() || end != value.data() + value.size() || arguments.port < 0 || arguments.port > 65535)
        return std::nullopt;
    } else if (name == "--token") {
      // The token travels in a header and a URL: keep it to visible ASCII without spaces.
      if (value.empty() || value.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.~") !=
                               std::string_view::npos)
        return std::nullopt;
      arguments.token = value;
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

// 128 random bits as 32 hex digits.
std::optional<std::string> random_token() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  std::string token;
  for (const unsigned char byte : bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xF];
  }
  return token;
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr, "usage: brimla-devhost [--port N] [--token T]\n");
    return kUsageError;
  }
  if (arguments->token.empty()) {
    auto token = random_token();
    if (!token) {
      std::perror("brimla-devhost: getrandom");
      return 1;
    }
    arguments->token = *token;
  }

  // Signals are taken by one thread with sigwait; block them before any other
  // thread exists so every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto pool = db::setup_db(host::config_dir(), kIdentifier);
  if (!pool) {
    std::fprintf(stderr, "%s\n", pool.error().text().c_str());
    return kStartupFailure;
  }

  asio::thread_pool tasks;
  (*pool)->start_upkeep(tasks.get_executor());
  auto state = std::make_shared<host::ManagedState>();
  state->manage(DbConnection{*pool});

  auto server = devhost::HttpServer::listen(arguments->port);
  if (!server) {
    std::fprintf(stderr, "brimla-devhost: cannot listen on 127.0.0.1:%d: %s\n", arguments->port,
                 server.error().c_str());
    return 1;
  }
  const int port = (*server)->port();

  // Same bridge and permissions as the window's, with the plugins that need no
  // window (process control, the link opener and the window queries do).
  const auto& config = host::builtin_host_config();
  auto acl = host::Acl::builtin();
  if (!config || !acl) {
    std::fprintf(stderr, "brimla-devhost: the generated configuration failed during its creation\n");
    return kStartupFailure;
  }
  auto updater = host::make_updater_plugin(config->updater);
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().c_str());
    return kStartupFailure;
  }
  auto bridge = std::make_shared<host::Bridge>(devhost::own_origins(port), *acl);
  auto channels = std::make_shared<host::ChannelRegistry>(tasks.get_executor());
  bridge->add_plugin(*updater);
  bridge->add_plugin(host::make_channel_plugin(channels));
  bridge->add_plugin(host::make_app_plugin(config->identity, "brimla-devhost"));
  bridge->add_plugin(host::make_event_plugin(std::make_shared<host::EventBus>(), channels));
  bridge->set_dispatcher(commands::make_dispatcher(tasks.get_executor(), state));

  auto routes = devhost::routes({port, arguments->token}, bridge, host::embedded_documents());

  std::thread signal_thread([&server, &stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // At once: slow clients and pending calls do not hold the exit up.
    (*server)->stop();
  });

  std::printf("http://127.0.0.1:%d/?token=%s\n", port, arguments->token.c_str());
  std::fflush(stdout);

  (*server)->run(std::move(routes));
  signal_thread.join();

  tasks.stop();
  tasks.join();
  return 0;
}
