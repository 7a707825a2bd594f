/*
 * Runs Updater::check against a local HTTPS server and checks what comes back: an update, no
 * update, or an error text. A test stores the next answer with answer(), builds an Updater from
 * settings() and calls check(). The route handlers read the stored answer under a mutex, since
 * they do not run on the test's own thread. The server's record of requests shows which endpoints
 * were asked, and log_ collects the updater's log lines.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "update/release_fixture.h"
#include "update/updater.h"

namespace brimla::update {
namespace {

using testing::HttpsServer;
using testing::TempDir;

// The chunked route uses only the body, so a status set here reaches /brimla.json alone.
struct Answer {
  int status = 200;
  std::string body;
};

// A release server whose answer at "/brimla.json" the test sets, and settings pointing at it.
class CheckTest : public ::testing::Test {
 protected:
  // Registers the routes before the server starts, then writes the marker file without which
  // check() would leave the bundle directory alone and ask nobody.
  void SetUp() override {
    server_.routes().Get("/brimla.json", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      response.status = answer_.status;
      // An empty body sets no content at all, as the 204 case needs.
      if (!answer_.body.empty()) response.set_content(answer_.body, "application/json");
    });
    server_.routes().Get("/chunked.json", [this](const httplib::Request&, httplib::Response& response) {
      std::string body;
      {
        // The body is copied under the lock and then captured by value, because the provider below
        // runs after this handler has returned and no longer holds the lock.
        std::lock_guard lock(mutex_);
        body = answer_.body;
      }
      response.set_chunked_content_provider("application/json", [body](std::size_t offset, httplib::DataSink& sink) {
        // Sends at most 64 KiB per call: a body of 1,048,577 bytes goes out as sixteen full pieces
        // and one of a single byte. No length is announced, so the client can only learn the size
        // by counting.
        const std::size_t n = std::min<std::size_t>(64 * 1024, body.size() - offset);
        // Ends the stream after the last byte, and also when a write fails, as it can once the
        // client has closed the connection.
        if (!sink.write(body.data() + offset, n) || offset + n == body.size()) sink.done();
        return true;
      });
    });
    // These two routes fail by status alone. Tests place them before or after a useful endpoint to
    // see whether the check moves on.
    server_.routes().Get("/fails", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    server_.routes().Get("/gone", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    // Takes any path below /t/, so a test can expand a URL template and read the result from the
    // recorded target.
    server_.routes().Get(R"(/t/.*)", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    server_.start();
    std::ofstream(bundle_ / ".brimla-bundle") << "com.brimla.app\n";
  }

  // Sets what later requests get. The lock keeps a handler from reading a half-replaced answer.
  void answer(Answer a) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(a);
  }

  // Describes version 0.1.6 installed on linux x86_64. Without endpoints the list falls back to
  // /brimla.json of the test server.
  Settings settings(std::vector<std::string> endpoints = {}) {
    Settings s;
    s.endpoints = endpoints.empty() ? std::vector<std::string>{server_.url("/brimla.json")} : std::move(endpoints);
    s.pubkey = "unused by the check";
    s.current_version = "0.1.6";
    s.identifier = "com.brimla.app";
    s.target = "linux";
    s.arch = "x86_64";
    s.bundle = bundle_.path();
    // The server's certificate comes from the test CA, so a check without this line fails on the
    // connection.
    s.extra_ca_pem = ca_.ca_pem();
    // Captures the fixture, so an Updater made from these settings must not log after the test has
    // ended.
    s.log = [this](const std::string& line) { log_.push_back(line); };
    return s;
  }

  // Declared before server_, whose initializer uses it.
  testing::TestCa ca_;
  HttpsServer server_{ca_};
  TempDir bundle_;
  // Guards answer_, which the test writes and the handlers read.
  std::mutex mutex_;
  Answer answer_;
  std::vector<std::string> log_;
};

constexpr const char* kEntry = R"({"url": "https://releases.example/brimla-0.2.0.tar.gz", "signature": "c2ln"})";

// Builds the manifest form that has a `platforms` object, with one entry under `key`. Passing
// darwin-x86_64 gives a release that the settings above have no package for.
std::string multi(const std::string& version, const std::string& key = "linux-x86_64") {
  return R"({"version": ")" + version + R"(", "notes": "Better quests", "pub_date": "2025-03-01T12:00:00Z", "platforms": {")" +
         key + R"(": )" + kEntry + "}}";
}

// Each case serves one manifest to an installed 0.1.6. 0.1.7-beta.1 counts as newer and
// 0.1.6-beta.1 as older, while 0.1.6+build.2 is offered although semantic versioning gives build
// metadata no rank. A missing platform is an error only for a newer version: 0.2.0 without
// linux-x86_64 fails, 0.1.0 without it is simply no update.
TEST_F(CheckTest, ReadsTheManifestAndComparesVersions) {
  struct Case {
    const char* name;
    Answer answer;
    std::optional<std::string> version;  // the update found; nullopt: none
    // The exact message. When it is set the check must fail, and `version` is not looked at.
    std::string error = {};
  } cases[] = {
      {"v prefix", {200, multi("v0.2.0")}, "0.2.0"},
      {"several v prefixes", {200, multi("vv0.2.0")}, "0.2.0"},
      {"name instead of version, single form",
       {200, R"({"name": "0.2.0", "url": "https://releases.example/p.tar.gz", "signature": "c2ln"})"}, "0.2.0"},
      {"equal", {200, multi("0.1.6")}, std::nullopt},
      {"lower", {200, multi("0.1.5")}, std::nullopt},
      {"pre-release of the same version", {200, multi("0.1.6-beta.1")}, std::nullopt},
      {"pre-release of the next version", {200, multi("0.1.7-beta.1")}, "0.1.7-beta.1"},
      {"build metadata", {200, multi("0.1.6+build.2")}, "0.1.6+build.2"},
      {"newer without this platform", {200, multi("0.2.0", "darwin-x86_64")}, std::nullopt,
       "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"older without this platform", {200, multi("0.1.0", "darwin-x86_64")}, std::nullopt},
      {"single form without url", {200, R"({"version": "0.2.0", "signature": "c2ln"})"}, std::nullopt,
       "the `url` field was not set on the updater response"},
      {"single form without signature", {200, R"({"version": "0.2.0", "url": "https://r.example/p"})"}, std::nullopt,
       "the `signature` field was not set on the updater response"},
      {"bad pub_date", {200, R"({"version": "0.2.0", "pub_date": "2025-13-01T12:00:00Z", "platforms": {}})"},
       std::nullopt, "invalid value for `pub_date`: the 'month' component is out of range"},
      {"no version", {200, R"({"notes": "x"})"}, std::nullopt, "missing field `version`"},
      {"version not text", {200, R"({"version": 2})"}, std::nullopt,
       "invalid type: number, expected a string for `version`"},
      {"not a semantic version", {200, multi("0.2")}, std::nullopt,
       "unexpected version form `0.2`, expected major.minor.patch"},
      {"204", {204, ""}, std::nullopt},
      {"404", {404, "{}"}, std::nullopt, "Could not fetch a valid release JSON from the remote"},
  };
  for (auto& c : cases) {
    answer(c.answer);
    Updater updater(settings());
    auto result = updater.check();
    if (!c.error.empty()) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << (result ? "" : result.error());
    // The result has two levels: the outer one tells whether the check worked, the inner one
    // whether it found an update. Both must agree with the case before the version may be read.
    ASSERT_EQ(result->has_value(), c.version.has_value()) << c.name;
    if (c.version) {
      EXPECT_EQ((*result)->version, *c.version) << c.name;
    }
  }

  answer({200, R"({"version": "0.2.0", "url": "not a url", "signature": "c2ln"})"});
  auto bad_url = Updater(settings()).check();
  ASSERT_FALSE(bad_url.has_value());
  // Only the start of the message is fixed here; the detail that follows the prefix is left free.
  EXPECT_TRUE(bad_url.error().starts_with("invalid value for `url`: ")) << bad_url.error();

  answer({200, "<html>not json</html>"});
  // /fails stands second as a witness: had the check gone on, that path would be the last one
  // recorded.
  auto not_json = Updater(settings({server_.url("/brimla.json"), server_.url("/fails")})).check();
  ASSERT_FALSE(not_json.has_value());
  EXPECT_NE(not_json.error().find("parse error"), std::string::npos) << not_json.error();
  EXPECT_EQ(server_.seen().back().target, "/brimla.json") << "a body that is not JSON ends the check at once";
}

// Separates what is normalised from what is kept as sent. The version loses its v and the date is
// rewritten, while raw_json still holds the manifest's own text for both.
TEST_F(CheckTest, KeepsWhatThePageShows) {
  answer({200, R"({"version": "v0.2.0", "notes": "Better quests", "pub_date": "2025-03-01t13:00:00.250+00:00",
                  "platforms": {"linux-x86_64": {"url": "https://releases.example/b.tar.gz", "signature": "c2ln"},
                                "darwin-x86_64": {"url": "https://releases.example/m.tar.gz", "signature": "bWFj"}}})"});
  Updater updater(settings());
  // value() throws at either level if the check failed or found nothing, which ends the test here
  // instead of reading an empty result.
  auto update = updater.check().value().value();
  EXPECT_EQ(update.current_version, "0.1.6");
  EXPECT_EQ(update.version, "0.2.0");
  // The lower-case t becomes T, .250 loses its trailing zero and +00:00 becomes Z.
  EXPECT_EQ(update.date, "2025-03-01T13:00:00.25Z");
  EXPECT_EQ(update.body, "Better quests");
  EXPECT_EQ(update.raw_json.at("version"), "v0.2.0");
  EXPECT_EQ(update.raw_json.at("pub_date"), "2025-03-01t13:00:00.250+00:00");
  EXPECT_EQ(update.package.url, "https://releases.example/b.tar.gz");
  EXPECT_EQ(update.package.signature, "c2ln");
  EXPECT_EQ(update.bundle, bundle_.path());

  // The single form with neither notes nor pub_date: both must come back absent, not as empty
  // text. The same Updater is used again, so this also shows that a second check asks the server
  // anew.
  answer({200, R"({"version": "0.2.0", "url": "https://r.example/p", "signature": "c2ln"})"});
  auto bare = updater.check().value().value();
  EXPECT_FALSE(bare.date.has_value());
  EXPECT_FALSE(bare.body.has_value());

  const auto seen = server_.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().accept, "application/json");
  EXPECT_EQ(seen.back().user_agent, "brimla-updater/2.7.0");
}

// Endpoints are asked one after another until one gives a usable manifest. A failing status only
// leaves a log line, while a transport failure or a bad manifest is also remembered and becomes
// the result if no later endpoint does better.
TEST_F(CheckTest, AsksTheEndpointsInOrderWithTheirVariablesFilledIn) {
  answer({200, multi("0.2.0")});
  std::string refused;
  {
    // A port that nobody listens on any more.
    testing::SilentServer gone;
    // Only the URL outlives this block. Once the server object is gone, a connection to that port
    // fails.
    refused = gone.url("/brimla.json");
  }
  Settings s = settings({refused, server_.url("/fails"), server_.url("/brimla.json"), server_.url("/gone")});
  Updater updater(s);
  EXPECT_EQ(updater.check().value()->version, "0.2.0");
  auto seen = server_.seen();
  // Two requests, not four: the refused port is not on this server, and /gone is not asked because
  // /brimla.json has already answered.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/fails");
  EXPECT_EQ(seen[1].target, "/brimla.json");
  // The single line belongs to the 500 from /fails. The refused connection had no status to
  // complain about.
  EXPECT_EQ(std::ranges::count(log_, "update endpoint did not respond with a successful status code"), 1);

  // Every endpoint failing by status, with no error kept: the generic message.
  Updater statuses(settings({server_.url("/fails"), server_.url("/gone")}));
  EXPECT_EQ(statuses.check().error(), "Could not fetch a valid release JSON from the remote");
  // A transport failure is kept and reported when nothing better comes.
  Updater transport(settings({refused, server_.url("/gone")}));
  EXPECT_NE(transport.check().error().find("connect"), std::string::npos);
  // A bad manifest is kept too, and the next endpoint asked.
  answer({200, R"({"version": "0.2.0"})"});
  Updater kept(settings({server_.url("/brimla.json"), server_.url("/gone")}));
  // The 404 from /gone came later but does not replace the kept error, so the caller sees what was
  // wrong with the manifest.
  EXPECT_EQ(kept.check().error(), "the `url` field was not set on the updater response");

  // Template variables, plain and percent-encoded; the version encoded.
  Settings t = settings({server_.url("/t/{{target}}/%7B%7Barch%7D%7D/{{current_version}}?v=%7B%7Bcurrent_version%7D%7D")});
  // A plain + in a query can be read as a space, so the version has to be sent with %2B in the
  // path and in the query alike.
  t.current_version = "0.1.6+build.1";
  Updater templated(t);
  EXPECT_FALSE(templated.check().value().has_value());  // 204
  EXPECT_EQ(server_.seen().back().target, "/t/linux/x86_64/0.1.6%2Bbuild.1?v=0.1.6%2Bbuild.1");

  // The space in the host name makes this URL invalid. It must end in an error result and not in
  // an exception.
  Updater invalid(settings({"https://exa mple.com/brimla.json"}));
  EXPECT_FALSE(invalid.check().has_value());
  Settings empty = settings();
  // Cleared afterwards, because settings() turns an empty list into the default endpoint.
  empty.endpoints.clear();
  EXPECT_EQ(Updater(empty).check().error(), "Updater does not have any endpoints set.");
}

// A bundle without the marker gives "no update" and not an error. The server would offer 0.2.0, so
// the empty request record shows that the decision was made before any network traffic.
TEST_F(CheckTest, LeavesADirectoryWithoutTheMarkerAloneWithoutAnyRequest) {
  answer({200, multi("0.2.0")});
  TempDir not_ours;
  Settings s = settings();
  s.bundle = not_ours.path();
  Updater updater(s);
  EXPECT_FALSE(updater.check().value().has_value());
  EXPECT_FALSE(updater.check().value().has_value());
  EXPECT_TRUE(server_.seen().empty());
  // Two checks but one line: an Updater gives this reason only the first time.
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find(".brimla-bundle"), std::string::npos);

  // A marker naming another application counts as no marker.
  std::ofstream(not_ours / ".brimla-bundle") << "org.example.other\n";
  // A new Updater reads the marker again, so nothing the first one remembered can decide this
  // result.
  EXPECT_FALSE(Updater(s).check().value().has_value());
  EXPECT_TRUE(server_.seen().empty());
}

// The limits are 64 levels of nesting and 1,048,576 bytes, both inclusive. Breaking either one
// ends the whole check, while a manifest that is merely of the wrong shape lets it continue with
// the next endpoint.
TEST_F(CheckTest, RefusesHugeOrDeeplyNestedManifestsBeforeParsingThem) {
  // Writes `depth` opening pieces and then as many closing ones: a depth of 2 with brackets gives
  // [[]].
  const auto nested = [](std::size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Padding a valid manifest to exactly `size` bytes with its notes.
  const auto sized = [](std::size_t size) {
    const std::string head = R"({"version": "0.2.0", "url": "https://r.example/p", "signature": "c2ln", "notes": ")";
    // The 2 stands for the closing quote and brace, so head, padding and those two characters add
    // up to `size`. A size below the head's length plus 2 would wrap around in the unsigned
    // subtraction.
    return head + std::string(size - head.size() - 2, 'n') + "\"}";
  };
  // Both messages have names because the loop compares against them to tell a refusal from a wrong
  // manifest.
  const std::string too_deep = "the release manifest nests deeper than 64 levels";
  const std::string too_large = "the release manifest is larger than the limit of 1048576 bytes";
  // One case fills the notes with 200 opening brackets, each pair followed by an escaped quote. A
  // depth count that took that quote for the end of the text would go past 64 and refuse a valid
  // manifest.
  struct Case {
    const char* name;
    std::string body;
    // Sends the body through /chunked.json, where the size limit has to hold while the bytes
    // arrive.
    bool chunked = false;
    std::string error;  // empty: the update is found
  } cases[] = {
      {"200 KB of arrays nested 100,000 deep", nested(100000, "[", "]"), false, too_deep},
      {"objects nested 100,000 deep", "{\"a\":" + nested(100000, "{\"a\":", "}") + "1}", false, too_deep},
      {"65 levels", nested(65, "[", "]"), false, too_deep},
      {"64 levels are only a wrong manifest", nested(64, "[", "]"), false,
       "invalid type: array, expected a release manifest map"},
      {"brackets inside text do not count",
       R"({"version": "0.2.0", "url": "https://r.example/p", "signature": "c2ln", "notes": ")" +
           nested(100, "[{\\\"", "]}") + "\"}",
       false, ""},
      {"exactly 1 MiB", sized(1024 * 1024), false, ""},
      {"one byte more", sized(1024 * 1024 + 1), false, too_large},
      {"one byte more, length not announced", sized(1024 * 1024 + 1), true, too_large},
      {"far more, length not announced", std::string(3 * 1024 * 1024, ' '), true, too_large},
  };
  for (const auto& c : cases) {
    answer({200, c.body});
    const std::string path = c.chunked ? "/chunked.json" : "/brimla.json";
    // /gone is second in every case, so the last recorded target tells whether the check went on
    // after the first answer.
    auto result = Updater(settings({server_.url(path), server_.url("/gone")})).check();
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
      EXPECT_TRUE(result->has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // A refused answer ends the check; a wrong manifest lets the next endpoint be asked.
    EXPECT_EQ(server_.seen().back().target, c.error == too_deep || c.error == too_large ? path : "/gone") << c.name;
  }
}

TEST_F(CheckTest, GivesUpOnAServerThatNeverAnswers) {
  testing::SilentServer silent;
  Settings s = settings({silent.url("/brimla.json"), silent.url("/again.json")});
  // Short limits keep the test quick; the shipped ones are 3 s and 8 s.
  s.check_limits.connect = std::chrono::milliseconds(300);
  s.check_limits.total = std::chrono::milliseconds(500);
  auto result = Updater(s).check();
  ASSERT_FALSE(result.has_value());
  // Two wordings pass, since the test fixes that the check ends in time and not which limit ends
  // it.
  EXPECT_TRUE(result.error().find("Timeout") != std::string::npos || result.error().find("too long") != std::string::npos)
      << result.error();
}

TEST_F(CheckTest, SpeaksOnlyHttps) {
  answer({200, multi("0.2.0")});
  std::string plain = server_.url("/brimla.json");
  // Replaces the five letters of "https" and keeps host and port, so a request that was sent after
  // all would go to the running server.
  plain.replace(0, 5, "http");
  auto result = Updater(settings({plain})).check();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("not supported"), std::string::npos) << result.error();
  EXPECT_TRUE(server_.seen().empty());
  // Without the test CA the server's certificate is not trusted.
  Settings untrusted = settings();
  untrusted.extra_ca_pem.clear();
  EXPECT_FALSE(Updater(untrusted).check().has_value());
}

}  // namespace
}  // namespace brimla::update
