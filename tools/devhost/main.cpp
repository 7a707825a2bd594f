// brimla-devhost [--port N] [--token T] [--updater-endpoint URL]... [--updater-pubkey BASE64]
//                [--updater-ca FILE] [--updater-bundle DIR] [--updater-target T] [--updater-arch A]
//
// A developer tool, not shipped: serves the embedded interface and the command
// bridge on 127.0.0.1 over HTTP, against the user's real database, so the
// interface can run in a browser (hot reload, headless tests). Prints one line,
// http://127.0.0.1:PORT/?token=T, once it accepts requests; stops on SIGTERM or
// SIGINT with status 0.
//
// The --updater-* options point the self-update service elsewhere: endpoints (in
// order), the release-signing key, a PEM file of certificates trusted besides the
// system's, the bundle directory to replace (else the devhost's own directory),
// and the platform key's parts. "plugin:process|restart" prints "restart
// requested" and ends the devhost with status 0 instead of restarting.

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/assembly.h"
#include "host/acl.h"
#include "host/config.h"
#include "host/documents.h"
#include "host/process_control.h"
#include "server.h"

namespace {

using namespace brimla;

constexpr int kStartupFailure = 101;
constexpr int kUsageError = 2;

struct Arguments {
  int port = 0;
  std::string token;
  // Self-update overrides.
  std::vector<std::string> endpoints;
  std::optional<std::string> pubkey, ca_file, bundle, target, arch;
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
    } else if (name == "--updater-endpoint") {
      arguments.endpoints.emplace_back(value);
    } else if (name == "--updater-pubkey" || name == "--updater-ca" || name == "--updater-bundle" ||
               name == "--updater-target" || name == "--updater-arch") {
      auto& slot = name == "--updater-pubkey"   ? arguments.pubkey
                   : name == "--updater-ca"     ? arguments.ca_file
                   : name == "--updater-bundle" ? arguments.bundle
                   : name == "--updater-target" ? arguments.target
                                                : arguments.arch;
      slot = std::string(value);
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

// Process control of the devhost: a restart only says so and ends the devhost,
// which has no window to bring back; exit ends it with the code.
class DevhostProcess final : public host::ProcessControl {
 public:
  explicit DevhostProcess(std::function<void(int)> stop) : stop_(std::move(stop)) {}
  void exit(int code) override { stop_(code); }
  void restart() override {
    std::printf("restart requested\n");
    std::fflush(stdout);
    stop_(0);
  }

 private:
  std::function<void(int)> stop_;
};

// The update settings: the built-in ones with the options' overrides.
std::optional<host::UpdaterConfig> updater_config(host::UpdaterConfig config, const Arguments& arguments) {
  if (!arguments.endpoints.empty()) config.endpoints = arguments.endpoints;
  if (arguments.pubkey) config.pubkey = *arguments.pubkey;
  if (arguments.ca_file) {
    std::ifstream in(*arguments.ca_file, std::ios::binary);
    if (!in) return std::nullopt;
    config.ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr,
                 "usage: brimla-devhost [--port N] [--token T] [--updater-endpoint URL]... [--updater-pubkey BASE64]\n"
                 "                      [--updater-ca FILE] [--updater-bundle DIR] [--updater-target T] [--updater-arch A]\n");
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

  // Same bridge, permissions, commands and database as the window's, with the
  // plugins that need no window (the window queries and the link opener do).
  const auto& config = host::builtin_host_config();
  auto acl = host::Acl::builtin();
  if (!config || !acl) {
    std::fprintf(stderr, "brimla-devhost: the generated configuration failed during its creation\n");
    return kStartupFailure;
  }
  auto update_config = updater_config(config->updater, *arguments);
  if (!update_config) {
    std::fprintf(stderr, "brimla-devhost: cannot read %s\n", arguments->ca_file->c_str());
    return kUsageError;
  }

  auto server = devhost::HttpServer::listen(arguments->port);
  if (!server) {
    std::fprintf(stderr, "brimla-devhost: cannot listen on 127.0.0.1:%d: %s\n", arguments->port,
                 server.error().c_str());
    return 1;
  }
  const int port = (*server)->port();

  std::atomic<int> exit_code = 0;
  app::HostOptions options;
  options.origins = devhost::own_origins(port);
  options.process = std::make_shared<DevhostProcess>([&exit_code, &server](int code) {
    exit_code = code;
    // Ends once this answer (and any other under way) has been written.
    (*server)->finish(std::chrono::seconds(1));
  });
  options.updater = *update_config;
  std::error_code no_path;
  options.update_runtime.executable = std::filesystem::read_symlink("/proc/self/exe", no_path);
  if (arguments->bundle) options.update_runtime.bundle = std::filesystem::absolute(*arguments->bundle);
  options.update_runtime.target = arguments->target;
  options.update_runtime.arch = arguments->arch;
  options.update_runtime.log = [](const std::string& line) {
    std::fprintf(stderr, "brimla-devhost: updater: %s\n", line.c_str());
  };
  options.webview_version = "brimla-devhost";
  app::AssembledHost assembled(*config, *acl, std::move(options));
  assembled.open_store(assembled.tasks());

  auto routes =
      devhost::routes({port, arguments->token}, assembled.bridge(), host::embedded_documents(), assembled.first_view());

  std::thread signal_thread([&server, &stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    // At once: slow clients and pending calls do not hold the exit up.
    (*server)->stop();
  });

  std::printf("http://127.0.0.1:%d/?token=%s\n", port, arguments->token.c_str());
  std::fflush(stdout);

  (*server)->run(std::move(routes));
  // Ended by a command rather than a signal: the signal thread still waits for one.
  ::kill(::getpid(), SIGTERM);
  signal_thread.join();
  return exit_code.load();
}
