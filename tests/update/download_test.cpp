/*
 * Runs Updater::download against a local HTTPS server and checks the returned bytes, the order of
 * the events and the limits on size and time. The server offers one route for each way of sending
 * a body. The fixture's download() clears events_, runs one download and records its events, so a
 * test has to look at them before it downloads again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <thread>

#include "support/temp_dir.h"
#include "update/release_fixture.h"
#include "update/updater.h"

namespace brimla::update {
namespace {

using Kind = DownloadEvent::Kind;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = std::string(300 * 1024, 'q');
    // The bytes run 0, 7, 14 and so on modulo 256. A piece taken from a slightly wrong offset then
    // changes the result, which a constant fill would hide, and the zero bytes catch code that
    // treats the package as C text.
    for (std::size_t i = 0; i < package_.size(); ++i) package_[i] = static_cast<char>(i * 7);
    auto& r = server_.routes();
    r.Get("/with-length", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package_, "application/octet-stream");
    });
    r.Get("/without-length", [this](const httplib::Request&, httplib::Response& res) {
      // Reads package_ through the fixture and not from a copy, so a test must not change it while
      // a download runs.
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        // The 307,200 bytes go out as four pieces of 65,536 and a last one of 45,056.
        const std::size_t n = std::min<std::size_t>(64 * 1024, package_.size() - offset);
        sink.write(package_.data() + offset, n);
        if (offset + n == package_.size()) sink.done();
        return true;
      });
    });
    // One byte at a time, a few milliseconds apart: never still long enough to
    // count as stalled. Ends by itself when nobody listens.
    r.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The byte at offset 1000 is the last one, after about 20 seconds.
        if (!sink.write("q", 1) || offset >= 1000) sink.done();
        return true;
      });
    });
    r.Get("/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("tiny", "application/octet-stream"); });
    r.Get("/moved", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(server_.url("/small")); });
    r.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nothing here", "text/plain");
    });
    server_.start();
  }

  PendingUpdate update(const std::string& path) {
    PendingUpdate u;
    // A full URL passes through unchanged, which lets a test try plain http; a bare path gets the
    // server's address in front.
    u.package.url = path.starts_with("http") ? path : server_.url(path);
    return u;
  }

  // Returns the package or the error text. Unless a test passes its own limits, the defaults of
  // Settings apply.
  std::expected<std::string, std::string> download(const std::string& path, HttpLimits limits = Settings().download_limits) {
    events_.clear();
    Settings s;
    s.extra_ca_pem = ca_.ca_pem();
    s.download_limits = limits;
    return Updater(s).download(update(path), [this](const DownloadEvent& e) { events_.push_back(e); });
  }

  testing::TestCa ca_;
  testing::HttpsServer server_{ca_};
  std::string package_;
  std::vector<DownloadEvent> events_;
};

// Started first (once), one Progress per piece summing to the size, Finished last.
void expect_well_formed(const std::vector<DownloadEvent>& events, std::size_t size) {
  // Fewer than three events end this helper at once, because front() and back() must not be called
  // on an empty list. The calling test still goes on.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, Kind::Started);
  EXPECT_EQ(events.back().kind, Kind::Finished);
  std::size_t total = 0;
  // Walks the events between the first and the last. Comparing i + 1 avoids subtracting from an
  // unsigned size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, Kind::Progress);
    EXPECT_GT(events[i].chunk_length, 0u);
    total += events[i].chunk_length;
  }
  EXPECT_EQ(total, size);
}

TEST_F(DownloadTest, SendsStartedProgressAndFinishedInOrder) {
  auto with = download("/with-length");
  ASSERT_TRUE(with.has_value()) << with.error();
  EXPECT_EQ(*with, package_);
  expect_well_formed(events_, package_.size());
  EXPECT_EQ(events_.front().content_length, package_.size());
  EXPECT_GT(events_.size(), 3u) << "a large package arrives in several pieces";
  EXPECT_EQ(server_.seen().back().accept, "application/octet-stream");
  EXPECT_EQ(server_.seen().back().user_agent, "brimla-updater/2.7.0");

  auto without = download("/without-length");
  ASSERT_TRUE(without.has_value()) << without.error();
  EXPECT_EQ(*without, package_);
  expect_well_formed(events_, package_.size());
  // A chunked response carries no length, so Started has none to report.
  EXPECT_FALSE(events_.front().content_length.has_value());

  // One piece: Started, one Progress with the whole package, Finished; redirects are followed.
  for (const char* path : {"/small", "/moved"}) {
    ASSERT_EQ(download(path).value(), "tiny") << path;
    ASSERT_EQ(events_.size(), 3u) << path;
    EXPECT_EQ(events_[0].content_length, 4u);
    EXPECT_EQ(events_[1].chunk_length, 4u);
  }
}

// Started may be sent only once the request is known to have succeeded, so both a 404 and a
// refused scheme leave the list empty.
TEST_F(DownloadTest, FailsWithTheStatusAndSendsNoEvents) {
  EXPECT_EQ(download("/missing").error(), "`Download request failed with status: 404 Not Found`");
  EXPECT_TRUE(events_.empty());
  std::string plain = server_.url("/small");
  plain.replace(0, 5, "http");
  EXPECT_FALSE(download(plain).has_value());
  EXPECT_TRUE(events_.empty());
}

TEST_F(DownloadTest, StopsAtTheSizeLimitWhetherAnnouncedOrNot) {
  HttpLimits limits = Settings().download_limits;
  EXPECT_EQ(limits.max_body, 512u * 1024 * 1024) << "the default";
  // 102,400 bytes, a third of the package, so both routes run into the limit.
  limits.max_body = 100 * 1024;
  const std::string too_large = "the update package is larger than the limit of 102400 bytes";
  EXPECT_EQ(download("/with-length", limits).error(), too_large);
  EXPECT_TRUE(events_.empty()) << "refused on the announced length, before the first piece";
  EXPECT_EQ(download("/without-length", limits).error(), too_large);
  // Here nothing was announced, so pieces have already been reported when the limit is met. What
  // must not follow is Finished.
  ASSERT_FALSE(events_.empty());
  EXPECT_NE(events_.back().kind, Kind::Finished);
  std::size_t received = 0;
  for (const auto& e : events_) received += e.chunk_length;
  // The piece that would cross the limit is refused before it is reported, so the reported sum
  // stays within it.
  EXPECT_LE(received, limits.max_body);

  limits.max_body = package_.size();
  EXPECT_EQ(download("/without-length", limits).value(), package_) << "exactly the limit is fine";
}

TEST_F(DownloadTest, GivesUpOnAServerTricklingPastTheTotalTimeLimit) {
  HttpLimits limits = Settings().download_limits;
  EXPECT_EQ(limits.total, std::chrono::minutes(30)) << "the default";
  // The stall rule alone would let the trickle (20 s in all) finish.
  limits.total = std::chrono::seconds(1);
  auto result = download("/trickle", limits);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  // The empty list is tested first, since back() on an empty vector is undefined.
  EXPECT_TRUE(events_.empty() || events_.back().kind != Kind::Finished);
}

// Calls the Updater directly because the sink itself has to throw. Call 1 is Started and call 2
// the first Progress; the exception must come back as an error result instead of leaving
// download().
TEST_F(DownloadTest, AThrowingEventSinkEndsTheDownloadWithAnError) {
  Settings s;
  s.extra_ca_pem = ca_.ca_pem();
  int calls = 0;
  auto result = Updater(s).download(update("/with-length"), [&](const DownloadEvent&) {
    if (++calls == 2) throw std::bad_alloc();
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the response could not be taken in: std::bad_alloc");
  EXPECT_EQ(calls, 2) << "nothing more after the failure";
}

// One leading plus is allowed, and then digits only. Empty text, a lone plus, a minus, a space, a
// trailing letter and a number too large for the type all give no value instead of a partial one.
TEST(ContentLength, TakesDigitsWithOneOptionalPlus) {
  EXPECT_EQ(parse_content_length("1234"), 1234u);
  EXPECT_EQ(parse_content_length("+1234"), 1234u);
  for (const char* bad : {"", "+", "++1", "-1", "12a", "1 2", "99999999999999999999999"})
    EXPECT_FALSE(parse_content_length(bad).has_value()) << bad;
}

}  // namespace
}  // namespace brimla::update
