// Package verification, fed a public key file, a signature file and the package
// bytes (split with FuzzedDataProvider; the last byte says whether the two files
// come as the texts, Base64-encoded here as configuration and manifest carry
// them, or already in Base64). Whatever the bytes, the answer is a reason or a
// signature that holds only for exactly these bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>
#include <sodium.h>

#include "update/minisign.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool encoded = input.ConsumeBool();
  std::string key = input.ConsumeRandomLengthString();
  std::string signature = input.ConsumeRandomLengthString();
  const std::string package = input.ConsumeRemainingBytesAsString();
  if (!encoded) {
    key = base64(key);
    signature = base64(signature);
  }
  auto verified = brimla::update::verify_minisign(package, signature, key);
  if (!verified) {
    check(!verified.error().empty());
    return 0;
  }
  // The trusted comment comes back as the one line it was.
  check(verified->find('\n') == std::string::npos);
  // One byte more or less and the signature no longer holds.
  check(!brimla::update::verify_minisign(package + '\0', signature, key));
  if (!package.empty()) check(!brimla::update::verify_minisign(package.substr(1), signature, key));
  return 0;
}
