#pragma once
// Real parts for the sync tests: a Radicale CalDAV server started on 127.0.0.1
// with its own storage and users file, and "the phone", an independent client
// (python3-caldav) driven over a pipe. Both end with their owner.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace brimla::sync::testing_support {

class Radicale {
 public:
  // Starts the server and waits (30 s at most) until it listens.
  Radicale(std::string user = "anna", std::string password = "secret");
  ~Radicale();
  Radicale(const Radicale&) = delete;
  Radicale& operator=(const Radicale&) = delete;

  // "http://127.0.0.1:PORT/".
  const std::string& url() const { return url_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // A new empty task collection for the user (MKCALENDAR); its absolute URL.
  std::string make_collection(const std::string& name);
  const std::filesystem::path& storage() const { return storage_; }

 private:
  brimla::testing::TempDir dir_;
  std::filesystem::path storage_;
  std::string user_, password_, url_;
  pid_t pid_ = -1;
};

// The independent client. Every call waits for its answer; a failed request
// fails the test and answers null.
class Phone {
 public:
  Phone(const Radicale& server, const std::string& collection);
  ~Phone();
  Phone(const Phone&) = delete;
  Phone& operator=(const Phone&) = delete;

  nlohmann::json call(nlohmann::json request);
  // The collection's tasks as the phone sees them, by uid.
  std::map<std::string, nlohmann::json> tasks();

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string pending_;
};

}  // namespace brimla::sync::testing_support
