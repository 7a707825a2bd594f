#pragma once
// Where the sync password lives: the desktop's Secret Service (libsecret), or,
// where none answers, this process's memory for this run only. Never a file,
// a log line or an answer to the page.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace brimla::sync {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Keeps `password` for the account; false when only memory could take it. Blocks (D-Bus).
  virtual bool save(const std::string& server, const std::string& user, const std::string& password) = 0;
  // The password kept for the account, if any. Blocks (D-Bus).
  virtual std::optional<std::string> find(const std::string& server, const std::string& user) = 0;
  // Forgets the account's password everywhere. Blocks (D-Bus).
  virtual void forget(const std::string& server, const std::string& user) = 0;
};

// Memory only, for this run (also the fallback inside SecretServiceStore). Thread-safe.
class MemorySecretStore final : public SecretStore {
 public:
  bool save(const std::string& server, const std::string& user, const std::string& password) override;
  std::optional<std::string> find(const std::string& server, const std::string& user) override;
  void forget(const std::string& server, const std::string& user) override;

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> passwords_;
};

// The Secret Service under schema "<identifier>.Sync" (attributes "server" and
// "user"), falling back to memory when it fails. Thread-safe.
class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::string identifier);
  bool save(const std::string& server, const std::string& user, const std::string& password) override;
  std::optional<std::string> find(const std::string& server, const std::string& user) override;
  void forget(const std::string& server, const std::string& user) override;

 private:
  std::string schema_name_;
  MemorySecretStore memory_;
};

}  // namespace brimla::sync
