#include "host/documents.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

#include "host/url.h"

namespace brimla::host {

namespace {

// Decompression works through fixed windows so a request never needs more
// scratch memory than this, whatever the document's size.
constexpr std::size_t kWorkBuffer = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

std::optional<std::string> decompress(const StoredDocument& stored) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string body;
  body.reserve(stored.stored_size);
  std::array<std::uint8_t, kWorkBuffer> out{};
  std::size_t fed = 0;  // bytes of the stored document handed to the decoder

  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = stored.data;
  while (true) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (fed == stored.stored_size) return std::nullopt;  // truncated
      const std::size_t chunk = std::min(kWorkBuffer, stored.stored_size - fed);
      next_in = stored.data + fed;
      available_in = chunk;
      fed += chunk;
    }
    std::size_t available_out = out.size();
    std::uint8_t* next_out = out.data();
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    body.append(reinterpret_cast<const char*>(out.data()), out.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
  }
  // Bytes after the end of the stream mean the entry is not what was stored.
  if (available_in != 0 || fed != stored.stored_size) return std::nullopt;
  return body;
}

// The document's bytes, from its slot when it has one: the first request
// decompresses them, every later one (on any thread) copies them.
std::optional<std::string> decompressed(const StoredDocument& stored) {
  if (!stored.decoded) return decompress(stored);
  DecodedSlot& slot = *stored.decoded;
  std::call_once(slot.once, [&] { slot.body = decompress(stored); });
  return slot.body;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not
// one; `*maximal` then holds the length of its longest valid prefix (at least 1),
// which is replaced by one U+FFFD as a whole.
std::size_t utf8_sequence(std::string_view s, std::size_t* maximal) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  *maximal = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return 0;
    const unsigned char b = byte(i);
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return 0;
    *maximal = i + 1;
  }
  return length;
}

std::string to_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t maximal = 1;
    const std::size_t length = utf8_sequence(bytes, &maximal);
    if (length == 0) {
      text.append(kReplacement);
      bytes.remove_prefix(maximal);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

// Binary signatures recognised before the extension is consulted.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view media_type;
};
constexpr std::array kSignatures = {
    Signature{0, std::string_view("\x00\x01\x00\x00", 4), "application/font-sfnt"},
    Signature{0, "OTTO", "font/otf"},
    Signature{0, "wOF2", "font/woff2"},
    Signature{0, "wOFF", "font/woff"},
    Signature{0, "\x89PNG\r\n\x1A\n", "image/png"},
    Signature{0, "\xFF\xD8\xFF", "image/jpeg"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{8, "WEBP", "image/webp"},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
};

struct Extension {
  std::string_view extension;
  std::string_view media_type;
};
constexpr std::array kExtensions = {
    Extension{"css", "text/css"},          Extension{"less", "text/css"},
    Extension{"sass", "text/css"},         Extension{"styl", "text/css"},
    Extension{"csv", "text/csv"},          Extension{"html", "text/html"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"js", "text/javascript"},    Extension{"mjs", "text/javascript"},
    Extension{"json", "application/json"}, Extension{"jsonld", "application/ld+json"},
    Extension{"mp4", "video/mp4"},         Extension{"bin", "application/octet-stream"},
    Extension{"rtf", "application/rtf"},   Extension{"svg", "image/svg+xml"},
    Extension{"txt", "text/plain"},
};
constexpr std::string_view kFallbackType = "text/html";

// The extension of the last path segment; a leading dot names a file, not an extension.
std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string media_type_of(std::string_view path, std::string_view body) {
  if (path.ends_with(".svg")) return "image/svg+xml";
  for (const Signature& signature : kSignatures) {
    if (body.size() >= signature.offset + signature.magic.size() &&
        body.substr(signature.offset, signature.magic.size()) == signature.magic)
      return std::string(signature.media_type);
  }
  const std::string_view extension = extension_of(path);
  for (const Extension& entry : kExtensions)
    if (entry.extension == extension) return std::string(entry.media_type);
  return std::string(kFallbackType);
}

const StoredDocument* find(DocumentTable table, std::string_view key) {
  for (const StoredDocument& document : table)
    if (document.path == key) return &document;
  return nullptr;
}

// Drops the first code point (the leading "/" of any real URL path).
std::string drop_first_character(std::string_view text) {
  std::size_t length = 1;
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
  return std::string(text.substr(length));
}

// Whether the query names a parameter the home route reads: the view it asks
// for is then not the one a snapshot shows.
bool names_home_parameter(std::string_view query) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::string key = percent_decode(pair.substr(0, pair.find('=')));
    if (key == "filter" || key == "date") return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

constexpr std::string_view kRoot = "<div id=\"app\"></div>";

}  // namespace

std::string with_first_view(std::string html, const FirstView& view) {
  const auto root = html.find(kRoot);
  if (root == std::string::npos) return html;
  std::string block;
  block.reserve(view.markup.size() + 256);
  block += "<div id=\"first-view\" inert aria-hidden=\"true\">";
  block += view.markup;
  // A taller page would show more than the view covers. Online, the start shows
  // the update check first: the view waits hidden for the check that the entry
  // document's first script sent (window.brimlaStart), which shows it again when
  // the answer is "up to date"; without that check it goes. Where the host knows
  // that answer already (the check never goes out), it shows from the first frame.
  block += "</div><script>(function(){var v=document.getElementById(\"first-view\"),s=window.brimlaStart;if(innerHeight>";
  block += std::to_string(view.height);
  block += "||(s?s.online&&!s.check:navigator.onLine))v.remove();else if(s&&s.check&&!s.upToDate)";
  block += view.up_to_date ? "{s.upToDate=true;requestAnimationFrame(function(){performance.mark(\"first-view-shown\")})}"
                           : "v.style.display=\"none\"";
  block += "})()</script>";
  // After the root: the page's own elements come first in document order.
  html.insert(root + kRoot.size(), block);
  return html;
}

std::optional<Document> serve_document(DocumentTable table, std::string_view url_path, std::string_view query,
                                       const FirstViewSource& first_view) {
  auto document = serve_document(table, url_path);
  if (!document || !first_view || (url_path != "/" && !url_path.empty()) || names_home_parameter(query))
    return document;
  if (auto view = first_view()) document->body = with_first_view(std::move(document->body), *view);
  return document;
}

std::optional<Document> serve_document(DocumentTable table, std::string_view url_path) {
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  const std::string decoded = to_utf8_lossy(percent_decode(url_path));
  const std::string path = decoded.empty() ? std::string("index.html") : drop_first_character(decoded);

  const std::array<std::string, 4> candidates = {
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  for (const std::string& key : candidates) {
    const StoredDocument* stored = find(table, key);
    if (!stored) continue;
    std::optional<std::string> body = decompressed(*stored);
    if (!body) continue;
    std::string media_type = media_type_of(path, *body);
    return Document{std::move(media_type), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace brimla::host
