#pragma once
// Test doubles of a release pipeline: a CA and an HTTPS server on 127.0.0.1,
// a minisign key that signs packages, and gzip tar packages built in memory.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace brimla::testing {

// A certificate authority and a server certificate for 127.0.0.1 signed by it.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  const std::string& ca_pem() const { return ca_pem_; }
  X509* server_cert() const { return server_cert_; }
  EVP_PKEY* server_key() const { return server_key_; }

 private:
  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* server_key_ = nullptr;
  X509* server_cert_ = nullptr;
  std::string ca_pem_;
};

// An HTTPS server on 127.0.0.1 with a free port; routes are added before start().
class HttpsServer {
 public:
  explicit HttpsServer(const TestCa& ca) : server_(ca.server_cert(), ca.server_key()) {}
  ~HttpsServer();
  httplib::Server& routes() { return server_; }
  void start();
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  // Requests seen so far, as "METHOD target" with the headers that matter.
  struct Seen {
    std::string target, accept, user_agent;
  };
  std::vector<Seen> seen() const;

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// A TCP port on 127.0.0.1 that takes connections and never says a word.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// The trusted comment minisign writes by default, which a release must not have.
inline constexpr const char* kMinisignDefaultComment = "timestamp:1740830400\tfile:brimla.tar.gz";

// A minisign key pair.
class SigningKey {
 public:
  SigningKey();  // a new random key
  // The fixed key whose public half the test build of the update helper holds.
  static SigningKey helper_test_key();
  // Base64 of the public key file text, as the configuration holds it.
  std::string public_key_base64() const;
  // Base64 of the signature file text for `data` ("ED" prehashed, or legacy "Ed").
  std::string sign(std::string_view data, std::string_view trusted_comment, bool legacy = false) const;
  // A release's signature: the trusted comment "brimla <version> <platform>".
  std::string sign_release(std::string_view data, std::string_view version,
                           std::string_view platform = "linux-x86_64") const;

 private:
  SigningKey(const unsigned char (&seed)[32], const unsigned char (&key_id)[8]);

  unsigned char key_id_[8];
  unsigned char public_[32];
  unsigned char secret_[64];
};

// One entry of a package.
struct TarEntry {
  enum class Type { File, Dir, Symlink, Hardlink, Fifo, CharDevice, BlockDevice } type = Type::File;
  std::string path;
  std::string content;  // file data, or the link target
  int mode = 0644;
};
std::string make_tar_gz(const std::vector<TarEntry>& entries);

std::string base64(std::string_view bytes);

}  // namespace brimla::testing
