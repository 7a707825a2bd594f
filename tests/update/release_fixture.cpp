/*
 * Builds at run time what the update tests need: certificates, local servers, minisign signatures
 * and tar packages. TestCa makes a CA and a server certificate signed by it; HttpsServer presents
 * that certificate, and a client that trusts ca_pem() can verify it. SigningKey writes public keys
 * and signatures in minisign's text format and wraps the whole text in Base64 once more. Failing
 * to bind a port or to start libsodium throws, so a test stops at its setup.
 */
#include "update/release_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sodium.h>

namespace brimla::testing {

namespace {

// Makes a certificate valid from an hour ago until a day ahead, which the caller must free. A null
// issuer makes it self-signed: the issuer name and the extension context then come from the
// certificate itself, and issuer_key must be its own key. The public key is set before the
// extensions because the subject key identifier is a hash of it.
X509* make_cert(EVP_PKEY* key, EVP_PKEY* issuer_key, X509* issuer, const char* name, bool ca) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  static std::atomic<long> serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  };
  if (ca) {
    add(NID_basic_constraints, "critical,CA:TRUE");
    add(NID_key_usage, "critical,keyCertSign,cRLSign");
    add(NID_subject_key_identifier, "hash");
  } else {
    add(NID_basic_constraints, "critical,CA:FALSE");
    add(NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add(NID_ext_key_usage, "serverAuth");
    // The test URLs use an IP address, which is matched against an IP entry in this extension and
    // not a DNS one.
    add(NID_subject_alt_name, "IP:127.0.0.1");
    add(NID_authority_key_identifier, "keyid");
  }
  // Comes last because the signature covers the fields and extensions set above.
  X509_sign(cert, issuer_key, EVP_sha256());
  return cert;
}

}  // namespace

TestCa::TestCa() {
  ca_key_ = EVP_EC_gen("P-256");
  ca_cert_ = make_cert(ca_key_, ca_key_, nullptr, "Brimla Test CA", true);
  server_key_ = EVP_EC_gen("P-256");
  server_cert_ = make_cert(server_key_, ca_key_, ca_cert_, "127.0.0.1", false);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, ca_cert_);
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied before BIO_free.
  const long size = BIO_get_mem_data(bio, &data);
  ca_pem_.assign(data, static_cast<std::size_t>(size));
  BIO_free(bio);
}

TestCa::~TestCa() {
  X509_free(server_cert_);
  EVP_PKEY_free(server_key_);
  X509_free(ca_cert_);
  EVP_PKEY_free(ca_key_);
}

// Binds first so that port_ is known to url(), then listens on a thread of its own, because
// listen_after_bind blocks until the server stops. It returns once the server is running, so a
// test can send requests straight away. The handler runs on the server's threads, hence the lock
// around seen_.
void HttpsServer::start() {
  // Recorded before the answer is sent (a logger runs after it, so a client
  // could have its answer before the request shows in `seen`).
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(mutex_);
    seen_.push_back({request.target, request.get_header_value("Accept"), request.get_header_value("User-Agent")});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  // stop() makes the listening call return; joining first would wait forever. There is no thread
  // to join if start() was never called.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<HttpsServer::Seen> HttpsServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

SilentServer::SilentServer() {
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is 0, so the kernel picks a free one and getsockname reads it back.
  // Nothing calls accept: the kernel completes connections into the backlog, and the client is
  // left waiting for an answer.
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket_, 8) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen");
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { ::close(socket_); }

SigningKey::SigningKey() {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  crypto_sign_keypair(public_, secret_);
  randombytes_buf(key_id_, sizeof key_id_);
}

std::string SigningKey::public_key_base64() const {
  // Two letters, 8 bytes of id and 32 of key make 42 bytes, or 56 Base64 characters. The finished
  // two-line text is then encoded again.
  std::string record = "Ed";
  record.append(reinterpret_cast<const char*>(key_id_), 8);
  record.append(reinterpret_cast<const char*>(public_), 32);
  return base64("untrusted comment: minisign public key\n" + base64(record) + "\n");
}

SigningKey::SigningKey(const unsigned char (&seed)[32], const unsigned char (&key_id)[8]) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  crypto_sign_seed_keypair(public_, secret_, seed);
  std::copy(std::begin(key_id), std::end(key_id), key_id_);
}

SigningKey SigningKey::helper_test_key() {
  // Its public key is BRIMLA_HELPER_TEST_PUBKEY in CMakeLists.txt.
  unsigned char seed[32];
  // Gives 1, 8, 15 and so on up to 218, so each value fits a byte. The seed determines the key
  // pair, so a change here changes the public key.
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
  static constexpr unsigned char kKeyId[8] = {0xb1, 0xe1, 0xa5, 0xe0, 0xb1, 0xe1, 0xa5, 0xe0};
  return SigningKey(seed, kKeyId);
}

std::string SigningKey::sign_release(std::string_view data, std::string_view version, std::string_view platform) const {
  return sign(data, "brimla " + std::string(version) + " " + std::string(platform));
}

std::string SigningKey::sign(std::string_view data, std::string_view trusted_comment, bool legacy) const {
  unsigned char signature[64];
  if (legacy) {
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), secret_);
  } else {
    // The current form signs a 64-byte BLAKE2b hash of the data, the legacy form the data itself.
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_);
  }
  std::string record = legacy ? "Ed" : "ED";
  record.append(reinterpret_cast<const char*>(key_id_), 8);
  record.append(reinterpret_cast<const char*>(signature), 64);
  // The second signature covers the first one followed by the comment text, without its label.
  // That ties the comment to this package: neither can be swapped alone.
  std::string global_input(reinterpret_cast<const char*>(signature), 64);
  global_input += trusted_comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()), global_input.size(),
                       secret_);
  const std::string file = "untrusted comment: signature from minisign secret key\n" + base64(record) +
                           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                           base64(std::string_view(reinterpret_cast<const char*>(global), 64)) + "\n";
  return base64(file);
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buffer, std::size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.type) {
      case TarEntry::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header carries the size, so it has to be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Type::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::Type::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
      case TarEntry::Type::CharDevice:
      case TarEntry::Type::BlockDevice:
        archive_entry_set_filetype(entry, e.type == TarEntry::Type::CharDevice ? AE_IFCHR : AE_IFBLK);
        archive_entry_set_rdevmajor(entry, 1);
        archive_entry_set_rdevminor(entry, 3);
        break;
    }
    archive_write_header(a, entry);
    // For links, content holds the target, which is already in the header and must not be written
    // as data.
    if (e.type == TarEntry::Type::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the gzip stream into out, so it must come
  // before the return.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string base64(std::string_view bytes) {
  // The length counts a terminating NUL: 4 bytes need 8 characters, so the buffer is 9 long until
  // the resize below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace brimla::testing
