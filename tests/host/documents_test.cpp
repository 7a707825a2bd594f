/*
 * Tests how a requested path is turned into a document from a table of Brotli-compressed entries.
 * A fixture compresses texts, stores them and hands out the table; serve_document then decodes the
 * path, looks for a matching entry, falls back step by step to /index.html, and decompresses what
 * it found. The tests also cover slots that keep decompressed documents, first requests from
 * several threads, corrupt entries, and the ready-made first view that is put into the entry
 * document on the home address.
 */
#include "host/documents.h"

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace brimla::host {
namespace {

using namespace std::string_literals;

// The buffer starts at the largest size the encoder may need. `size` goes in as that capacity and
// comes out as the length really written.
std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                        reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_TRUE(ok);
  // Cuts off the unused rest of the buffer. Left in place, it would count as trailing bytes, which
  // make an entry corrupt.
  out.resize(size);
  return out;
}

// A document table built in the test; owns the bytes its entries point at and,
// when `cached`, the slots that keep them once decompressed.
class Fixture {
 public:
  explicit Fixture(bool cached = false) : cached_(cached) {}
  void add(std::string path, const std::string& text) { add_stored(std::move(path), compress(text), text.size()); }
  // Takes the stored bytes and the claimed decompressed size separately, so that a test can add
  // entries that do not decode or whose size is wrong.
  void add_stored(std::string path, std::string stored, std::size_t size) {
    paths_.push_back(std::move(path));
    stored_.push_back(std::move(stored));
    // A slot is made for the entry in any case, so the containers stay in step; without caching
    // the entry just gets a null pointer instead.
    slots_.emplace_back();
    entries_.push_back({paths_.back(), reinterpret_cast<const unsigned char*>(stored_.back().data()),
                        stored_.back().size(), size, cached_ ? &slots_.back() : nullptr});
  }
  DocumentTable table() const { return entries_; }

 private:
  bool cached_;
  // Deques, because adding at the end leaves earlier elements where they are. A growing vector
  // would move its strings, and a short string keeps its characters inside the object, so the
  // pointers in entries_ would go stale. Moving a fixture leaves the elements in place too, but a
  // copy's entries would still point into the source.
  std::deque<std::string> paths_, stored_;
  std::deque<DecodedSlot> slots_;
  std::vector<StoredDocument> entries_;
};

const std::string kIndex = "<!doctype html><title>Brimla</title><script src=\"/assets/index.js\"></script>";
const std::string kCss = "body{margin:0}";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
// The s suffix keeps the zero bytes; a plain literal would end the string at the first one. The
// blank before "font" also matters, as the f would otherwise be read as a further hex digit of the
// escape.
const std::string kWoff2 = "wOF2\x00\x01\x00\x00 font bytes"s;
const std::string kTtf = "\x00\x01\x00\x00\x00\x10 truetype"s;
const std::string kPng = "\x89PNG\r\n\x1A\n pixels"s;

// Gives the same text on each call, so tests can build it again to compare instead of keeping a
// copy.
std::string large_script() {
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i) text += "export const value" + std::to_string(i) + " = " + std::to_string(i * 7919) + ";\n";
  return text;
}

Fixture make_fixture(bool cached = false) {
  Fixture f(cached);
  f.add("/index.html", kIndex);
  f.add("/assets/index-4iAJU58H.css", kCss);
  f.add("/assets/logo-BKhbptE1.svg", kSvg);
  f.add("/assets/montserrat-latin-wght-normal.woff2", kWoff2);
  f.add("/assets/Montserrat.ttf", kTtf);
  // Deliberately PNG bytes under an .svg name, to see whether the name or the content decides the
  // type.
  f.add("/assets/picture.svg", kPng);
  f.add("/assets/big.js", large_script());
  f.add("/about.html", "about");
  f.add("/docs/index.html", "docs");
  f.add("/caf\xC3\xA9.txt", "accent");
  // The key holds U+FFFD as UTF-8, the character that an invalid byte sequence in a request is
  // decoded to.
  f.add("/bad\xEF\xBF\xBD.txt", "replaced");
  f.add("/50%.txt", "percent");
  f.add("/data.json", "{}");
  f.add("/data.jsonld", "{}");
  f.add("/module.mjs", "export{}");
  f.add("/table.csv", "a,b");
  f.add("/blob.xyz", "?");
  // A corrupt entry falls through to the next look-up: "/notes" to "/notes.html".
  f.add_stored("/notes", "not brotli at all", 17);
  f.add("/notes.html", "notes");
  // A stream cut short and one with trailing bytes are corrupt too.
  const std::string whole = compress(large_script());
  // Half of a valid stream: decoding starts well and then runs out of input.
  f.add_stored("/cut.css", whole.substr(0, whole.size() / 2), 0);
  // Here the stream and the claimed size are right, and only the two extra bytes make the entry
  // unusable.
  f.add_stored("/trailing.css", compress(kCss) + "xx", kCss.size());
  return f;
}

// Without slots every request decompresses; with them the first use does and
// later requests (the second round) are answered from memory, alike.
class ServeDocumentRules : public testing::TestWithParam<bool> {};
// Runs the suite once without and once with slots, and names the runs so that a failure shows
// which one it was.
INSTANTIATE_TEST_SUITE_P(Slots, ServeDocumentRules, testing::Bool(),
                         [](const auto& info) { return info.param ? "Cached" : "PerRequest"; });

TEST_P(ServeDocumentRules, AnswersEveryRequestByTheLookUpRules) {
  const Fixture fixture = make_fixture(GetParam());
  struct Case {
    const char* path;
    std::string body;
    const char* media_type;
  };
  // Body and type are settled separately: /assets/missing.js gets the entry document's body but
  // keeps the script type. In /bad%E2%82.txt the two bytes begin a three-byte character that is
  // cut short, and they become one U+FFFD, not two, so the stored key matches. /bad%C3%A9.txt is
  // valid and names a key that does not exist. A percent sign without two hex digits stays as it
  // is, so /50%.txt and /50%25.txt find the same entry.
  const Case cases[] = {
      {"/", kIndex, "text/html"},
      {"", kIndex, "text/html"},
      {"/index.html", kIndex, "text/html"},
      {"/quests/42", kIndex, "text/html"},
      {"/quests/0190f5c2-7b1e-7cc3-9d2f-3b8e2a6c1d40", kIndex, "text/html"},
      {"/assets/index-4iAJU58H.css", kCss, "text/css"},
      {"/assets/index-4iAJU58H.css/", kCss, "text/css"},
      {"/assets/logo%2DBKhbptE1.svg", kSvg, "image/svg+xml"},
      // Different case: no direct match, only the entry document of the last step.
      {"/Index.html", kIndex, "text/html"},
      {"/ASSETS/index-4iAJU58H.css", kIndex, "text/css"},
      // Content before extension, but ".svg" before content.
      {"/assets/montserrat-latin-wght-normal.woff2", kWoff2, "font/woff2"},
      {"/assets/Montserrat.ttf", kTtf, "application/font-sfnt"},
      {"/assets/picture.svg", kPng, "image/svg+xml"},
      // The type follows the requested path, not the key that was found.
      {"/about", "about", "text/html"},
      {"/docs", "docs", "text/html"},
      {"/docs/", "docs", "text/html"},
      {"/assets/missing.js", kIndex, "text/javascript"},
      // Percent-decoding as UTF-8; invalid sequences become one U+FFFD each.
      {"/caf%C3%A9.txt", "accent", "text/plain"},
      {"/bad%C3.txt", "replaced", "text/plain"},
      {"/bad%E2%82.txt", "replaced", "text/plain"},
      {"/bad%FF.txt", "replaced", "text/plain"},
      {"/bad%C3%A9.txt", kIndex, "text/plain"},
      {"/50%.txt", "percent", "text/plain"},
      {"/50%25.txt", "percent", "text/plain"},
      {"/%zz", kIndex, "text/html"},
      // Extension table; unknown or none is the fallback.
      {"/data.json", "{}", "application/json"},
      {"/data.jsonld", "{}", "application/ld+json"},
      {"/module.mjs", "export{}", "text/javascript"},
      {"/table.csv", "a,b", "text/csv"},
      {"/blob.xyz", "?", "text/html"},
      // Corrupt entries count as not found at their step.
      {"/notes", "notes", "text/html"},
      {"/cut.css", kIndex, "text/css"},
      {"/trailing.css", kIndex, "text/css"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " round " + std::to_string(round));
      const auto document = serve_document(fixture.table(), c.path);
      ASSERT_TRUE(document.has_value());
      EXPECT_EQ(document->body, c.body);
      EXPECT_EQ(document->media_type, c.media_type);
    }
  }
}

TEST(ServeDocument, DecompressesOnceForConcurrentFirstRequests) {
  const Fixture fixture = make_fixture(true);
  // Sized before the threads start, because each thread writes through a reference to its own
  // element and growing the vector would move them.
  std::vector<std::string> bodies(4);
  std::vector<std::thread> threads;
  for (std::string& body : bodies)
    threads.emplace_back([&] { body = serve_document(fixture.table(), "/assets/big.js").value().body; });
  // All threads must be done before the bodies are read.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& body : bodies) EXPECT_EQ(body, large_script());
  // A corrupt entry stays corrupt from memory too.
  EXPECT_EQ(serve_document(fixture.table(), "/notes")->body, "notes");
  EXPECT_EQ(serve_document(fixture.table(), "/notes")->body, "notes");
}

// Without slots the body comes straight from the decompressor. At more than 200,000 bytes, output
// lost between two buffer fills would show as a difference.
TEST(ServeDocument, DecompressesDocumentsLargerThanTheWorkBuffers) {
  const Fixture fixture = make_fixture();
  const auto document = serve_document(fixture.table(), "/assets/big.js");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->body, large_script());
  EXPECT_EQ(document->media_type, "text/javascript");
}

TEST(ServeDocument, FailsOnlyWithoutAUsableEntryDocument) {
  Fixture no_entry;
  no_entry.add("/assets/app.js", "x");
  // A direct match needs no entry document; only the fallback does.
  EXPECT_TRUE(serve_document(no_entry.table(), "/assets/app.js").has_value());
  EXPECT_FALSE(serve_document(no_entry.table(), "/").has_value());
  // Nothing matches this path, so the look-up ends at /index.html, which this table lacks.
  EXPECT_FALSE(serve_document(no_entry.table(), "/quests/1").has_value());

  Fixture corrupt_entry;
  // The entry exists but cannot be decoded, which counts the same as having none.
  corrupt_entry.add_stored("/index.html", "garbage", 7);
  EXPECT_FALSE(serve_document(corrupt_entry.table(), "/").has_value());

  EXPECT_FALSE(serve_document(DocumentTable{}, "/").has_value());
}

// The view belongs to the plain home address only. The same document under another path, or with a
// query that selects something, must be served as it is stored.
TEST(ServeDocument, CarriesTheFirstViewOnlyOnTheBareHomeAddress) {
  Fixture fixture;
  const std::string entry = "<body><div id=\"app\"></div><script src=\"/x.js\"></script></body>";
  fixture.add("/index.html", entry);
  // The view goes directly behind the root element and ahead of the page's own script, followed by
  // a small script that decides on it at once. That one removes the view if the window is higher
  // than the given 600, or if the start state (navigator.onLine when there is none) says online
  // with no check pending. While a check is pending and not yet known to be up to date, it only
  // hides the view.
  const std::string with_view = "<body><div id=\"app\"></div><div id=\"first-view\" inert aria-hidden=\"true\">"
                                "<main>Buy milk</main></div><script>(function(){var v=document.getElementById(\"first-view\"),"
                                "s=window.brimlaStart;if(innerHeight>600||(s?s.online&&!s.check:navigator.onLine))v.remove();"
                                "else if(s&&s.check&&!s.upToDate)v.style.display=\"none\"})()</script>"
                                "<script src=\"/x.js\"></script></body>";
  // Where the host knows the check's answer, the view is not hidden for it.
  std::string known_view = with_view;
  // 22 is the length of the replaced statement, v.style.display="none". If the served script
  // changes, find() may miss it, and replace() then throws.
  known_view.replace(known_view.find("v.style.display=\"none\""), 22,
                     "{s.upToDate=true;requestAnimationFrame(function(){performance.mark(\"first-view-shown\")})}");
  // The second member is the height limit that appears as 600 in the script above; the third, set
  // in the next source, says the answer to the check is already known.
  const FirstViewSource source = [] { return FirstView{"<main>Buy milk</main>", 600}; };
  const FirstViewSource known = [] { return FirstView{"<main>Buy milk</main>", 600, true}; };
  const FirstViewSource none = [] { return std::nullopt; };
  struct Case {
    const char* path;
    const char* query;
    // A reference, like the expected text below, so the sources and texts must be declared before
    // the table and outlive it.
    const FirstViewSource& first_view;
    const std::string& expected;
  };
  // A token alone leaves the address bare, but a filter or a date does not. %64 decodes to "d", so
  // the query name is read as "date": names are decoded before they are compared.
  const Case cases[] = {
      {"/", "", source, with_view},
      {"", "", source, with_view},
      {"/", "token=abc", source, with_view},
      {"/", "token=abc&filter=all", source, entry},
      {"/", "%64ate=2025-03-01", source, entry},
      {"/quests/1", "", source, entry},
      {"/index.html", "", source, entry},
      {"/", "", none, entry},
      {"/", "", known, known_view},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + "?" + c.query);
    const auto document = serve_document(fixture.table(), c.path, c.query, c.first_view);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->body, c.expected);
  }
  // A document without the root element is served as it is.
  EXPECT_EQ(with_first_view("<body></body>", FirstView{"<main></main>", 600}), "<body></body>");
}

}  // namespace
}  // namespace brimla::host
