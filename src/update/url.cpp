/*
 * Prepares endpoint addresses: placeholders in a template are filled in first, and libcurl's URL
 * parser then checks the result and returns it in normalised form.
 */
#include "update/url.h"

#include <memory>

#include <curl/curl.h>

namespace brimla::update {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value containing `from` cannot cause an
  // endless loop.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::expected<std::string, std::string> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::unexpected(std::string("out of memory"));
  const std::string copy(text);
  // The flag lets schemes through that libcurl does not support itself, so success here says
  // nothing about the scheme.
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(code)));
  char* normalised = nullptr;
  if (CURLUcode code = curl_url_get(url.get(), CURLUPART_URL, &normalised, 0); code != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(code)));
  std::string out(normalised);
  // libcurl allocated this string, so it is released with curl_free once copied.
  curl_free(normalised);
  return out;
}

std::string percent_encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : version) {
    // Unsigned, because a negative char would give a wrong table index. For example, `1.0.0+a`
    // becomes `1.0.0%2Ba`.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F || ch == '+') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string expand_endpoint(std::string_view endpoint, std::string_view current_version, std::string_view target,
                            std::string_view arch) {
  const std::string version = percent_encode_version(current_version);
  std::string url(endpoint);
  // These are the same placeholders with their braces percent-encoded, as in a template that has
  // already passed through a URL encoder.
  replace_all(url, "%7B%7Bcurrent_version%7D%7D", version);
  replace_all(url, "%7B%7Btarget%7D%7D", target);
  replace_all(url, "%7B%7Barch%7D%7D", arch);
  replace_all(url, "{{current_version}}", version);
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  return url;
}

}  // namespace brimla::update
