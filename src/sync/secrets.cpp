/*
 * Keeps passwords by server and user, in a map in memory or in the desktop's Secret Service
 * through libsecret. SecretServiceStore tries the service first when saving and puts the password
 * in its own MemorySecretStore if that fails. Lookups go the other way round, memory first, so a
 * password held there hides one in the service. That is why a successful save must clear the
 * memory copy. The memory store guards its map with a mutex.
 */
#include "sync/secrets.h"

#include <libsecret/secret.h>

#include <algorithm>

namespace brimla::sync {

namespace {

void wipe(std::string& text) { std::fill(text.begin(), text.end(), '\0'); }

}  // namespace

bool MemorySecretStore::save(const std::string& server, const std::string& user, const std::string& password) {
  std::lock_guard lock(mutex_);
  // Creates an empty entry for a new account; for a known one the old password is overwritten
  // before the new one is assigned.
  auto& slot = passwords_[{server, user}];
  wipe(slot);
  slot = password;
  // False tells the caller that the password won't outlive this process.
  return false;
}

std::optional<std::string> MemorySecretStore::find(const std::string& server, const std::string& user) {
  std::lock_guard lock(mutex_);
  auto found = passwords_.find({server, user});
  if (found == passwords_.end()) return std::nullopt;
  return found->second;
}

void MemorySecretStore::forget(const std::string& server, const std::string& user) {
  std::lock_guard lock(mutex_);
  auto found = passwords_.find({server, user});
  if (found == passwords_.end()) return;
  wipe(found->second);
  passwords_.erase(found);
}

SecretServiceStore::SecretServiceStore(std::string identifier) : schema_name_(std::move(identifier) + ".Sync") {}

namespace {

const SecretSchema* schema_for(const std::string& name) {
  // One schema per name for the life of the process (libsecret keeps the pointer during calls only).
  static std::mutex mutex;
  // Map nodes don't move when others are added, so the returned pointers, and the key text that
  // schema.name points to, stay valid.
  static std::map<std::string, SecretSchema> schemas;
  std::lock_guard lock(mutex);
  auto [entry, added] = schemas.try_emplace(name);
  if (added) {
    SecretSchema& schema = entry->second;
    // Points at the map's own key rather than at `name`, which belongs to the caller.
    schema.name = entry->first.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  return &entry->second;
}

}  // namespace

bool SecretServiceStore::save(const std::string& server, const std::string& user, const std::string& password) {
  GError* error = nullptr;
  const std::string label = "Brimla sync: " + user + " at " + server;
  // The attributes are passed as name and value pairs closed by a nullptr, and must match the
  // names and types in the schema.
  const gboolean stored =
      secret_password_store_sync(schema_for(schema_name_), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                 nullptr, &error, "server", server.c_str(), "user", user.c_str(), nullptr);
  if (stored && !error) {
    // Drops a password left by an earlier failed save; otherwise find() would go on returning that
    // old one.
    memory_.forget(server, user);
    return true;
  }
  if (error) g_error_free(error);
  memory_.save(server, user, password);
  return false;
}

std::optional<std::string> SecretServiceStore::find(const std::string& server, const std::string& user) {
  if (auto kept = memory_.find(server, user)) return kept;
  GError* error = nullptr;
  // A failed lookup and an account without a password both end as nullopt here, so callers can't
  // tell them apart.
  gchar* password = secret_password_lookup_sync(schema_for(schema_name_), nullptr, &error, "server", server.c_str(),
                                                "user", user.c_str(), nullptr);
  if (error) g_error_free(error);
  if (!password) return std::nullopt;
  std::string found = password;
  secret_password_free(password);
  return found;
}

void SecretServiceStore::forget(const std::string& server, const std::string& user) {
  memory_.forget(server, user);
  GError* error = nullptr;
  secret_password_clear_sync(schema_for(schema_name_), nullptr, &error, "server", server.c_str(), "user", user.c_str(),
                             nullptr);
  if (error) g_error_free(error);
}

}  // namespace brimla::sync
