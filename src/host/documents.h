#pragma once
// The document service: answers the page's requests for the interface's
// documents from the Brotli-compressed table built into the binary.

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimla::host {

struct Document {
  std::string media_type;
  std::string body;
};

// Where a stored document keeps its decompressed bytes once first served
// (nullopt inside: the stored bytes do not decompress).
struct DecodedSlot {
  std::once_flag once;
  std::optional<std::string> body;
};

// One stored document: `stored_size` bytes of Brotli at `data`, `size` bytes once
// decompressed. With a `decoded` slot it is decompressed once, on first use;
// without one, on every request.
struct StoredDocument {
  std::string_view path;  // absolute, begins with "/"
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t size;
  DecodedSlot* decoded = nullptr;
};

using DocumentTable = std::span<const StoredDocument>;

// The table generated from the built interface (linked from brimla_documents).
DocumentTable embedded_documents();

// Resolves the path of a requested URL (no query or fragment) against `table`:
// trailing "/", percent-decoding, the look-up order with the entry document as
// the last resort, decompression (once per slot), media type. Nullopt only when not
// even the entry document can be served. Any thread.
std::optional<Document> serve_document(DocumentTable table, std::string_view url_path);

}  // namespace brimla::host
