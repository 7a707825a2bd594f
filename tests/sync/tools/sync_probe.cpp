// brimla-sync-probe CONFIG_DIR: runs one sync of the Brimla config folder
// CONFIG_DIR (brimla.sqlite and sync.sqlite as the application keeps them) and
// exits 0 when it completed. The password comes from BRIMLA_PROBE_PASSWORD.
// For the tests that kill a sync in the middle; not part of the application.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "db/setup_db.h"
#include "sync/engine.h"

namespace {

class EnvironmentSecret final : public brimla::sync::SecretStore {
 public:
  bool save(const std::string&, const std::string&, const std::string&) override { return false; }
  std::optional<std::string> find(const std::string&, const std::string&) override {
    const char* password = std::getenv("BRIMLA_PROBE_PASSWORD");
    return password ? std::optional<std::string>(password) : std::nullopt;
  }
  void forget(const std::string&, const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path base = argv[1];
  auto pool = brimla::db::setup_db(base, "com.brimla.app");
  if (!pool) return 3;
  auto engine = brimla::sync::Engine::open(*pool, base / "com.brimla.app" / "sync.sqlite",
                                           std::make_shared<EnvironmentSecret>(), std::make_shared<brimla::sync::ChangeLog>());
  if (!engine) return 4;
  const auto outcome = (*engine)->sync();
  if (!outcome.ok) std::fprintf(stderr, "%s\n", (*engine)->status().last_error.value_or("?").c_str());
  return outcome.ok ? 0 : 1;
}
