/*
 * Runs the CalDAV client against a real Radicale, a raw HTTP server with fixed bad answers, and an
 * HTTPS server with its own certificate authority. Failures are checked by kind and often by exact
 * message, so rewording a message means changing it here too. The Radicale test is one long chain
 * in which steps use sync tokens and ETags returned by earlier ones, so their order matters. The
 * last tests parse multistatus XML and status lines without a server.
 */
#include "sync/caldav.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"
#include "sync/http_fixture.h"
#include "sync/ical.h"
#include "sync/multistatus.h"
#include "sync/radicale.h"
#include "update/release_fixture.h"

namespace brimla::sync::caldav {
namespace {

using testing_support::Radicale;

std::string task(const std::string& uid, const std::string& title) {
  return ical::create(uid, QuestFields{title, false, std::nullopt, "2025-03-01 09:00:00", std::nullopt, 0},
                      std::chrono::system_clock::now(), std::chrono::system_clock::now());
}

TEST(CalDav, DiscoversMakesListsWritesAndSyncsAgainstRadicale) {
  Radicale server;
  Client client(server.user(), server.password());
  auto empty = client.discover(server.url());
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_EQ(empty->home, server.url() + "anna/");
  EXPECT_TRUE(empty->collections.empty());

  // The ampersand has to be escaped in the request's XML and come back as a plain character.
  auto made = client.make_collection(empty->home, "Brimla & Co");
  ASSERT_TRUE(made) << made.error().text;
  auto found = client.discover(server.url());
  ASSERT_TRUE(found) << found.error().text;
  ASSERT_EQ(found->collections.size(), 1u);
  EXPECT_EQ(found->collections[0].url, made->url);
  EXPECT_EQ(found->collections[0].name, "Brimla & Co");
  // The collection's own address leads to it too.
  auto direct = client.discover(made->url);
  ASSERT_TRUE(direct) << direct.error().text;
  ASSERT_EQ(direct->collections.size(), 1u);
  EXPECT_EQ(direct->collections[0].url, made->url);

  const std::string& collection = made->url;
  // Without a token the sync lists the whole collection, here still empty; the token it returns is
  // the base for the next call.
  auto start = client.sync_collection(collection, std::nullopt);
  ASSERT_TRUE(start) << start.error().text;
  EXPECT_TRUE(start->changed.empty());

  // One plain UUID, and two uids that cannot stand in a path as they are: spaces, a non-ASCII
  // letter, and a slash that would add a path segment.
  const std::vector<std::string> uids = {"0195f0a0-1111-7aaa-8bbb-0123456789ab", "a b,c@ü;x:y", "with/slash"};
  std::map<std::string, std::string> etags;
  for (const auto& uid : uids) {
    const std::string href = resource_url(collection, uid);
    auto etag = client.put(href, task(uid, "first " + uid), std::nullopt);
    ASSERT_TRUE(etag) << uid << ": " << etag.error().text;
    ASSERT_TRUE(*etag) << "Radicale gives the ETag of a PUT";
    // href_key brings the client's full address and the server's href to one form, so both find
    // the same entry.
    etags[href_key(href)] = **etag;
    // With no ETag a put may only create, so a second one to the same address is refused instead
    // of overwriting the task.
    auto again = client.put(href, task(uid, "again"), std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::precondition);
  }
  // Escaping the slash would not be enough: the readable part of the uid must not appear in the
  // address either.
  EXPECT_EQ(resource_url(collection, "with/slash").find("with"), std::string::npos);

  // The token from before the writes must report just the three new members, each with the ETag
  // its PUT returned.
  auto changes = client.sync_collection(collection, start->token);
  ASSERT_TRUE(changes) << changes.error().text;
  EXPECT_NE(changes->token, start->token);
  ASSERT_EQ(changes->changed.size(), uids.size());
  std::vector<std::string> hrefs;
  for (const auto& member : changes->changed) {
    EXPECT_EQ(etags.at(href_key(member.href)), member.etag);
    hrefs.push_back(member.href);
  }
  auto listed = client.list_tasks(collection);
  ASSERT_TRUE(listed) << listed.error().text;
  EXPECT_EQ(listed->size(), uids.size());
  auto fetched = client.fetch(collection, hrefs);
  ASSERT_TRUE(fetched) << fetched.error().text;
  ASSERT_EQ(fetched->size(), uids.size());
  std::set<std::string> read;
  for (const auto& resource : *fetched) read.insert(ical::parse(resource.text).task.uid);
  EXPECT_EQ(read, std::set<std::string>(uids.begin(), uids.end()));

  auto nothing = client.sync_collection(collection, changes->token);
  ASSERT_TRUE(nothing) << nothing.error().text;
  EXPECT_TRUE(nothing->changed.empty());
  EXPECT_TRUE(nothing->removed.empty());

  // Conditional writes: a stale ETag is refused, the current one accepted.
  const std::string first = resource_url(collection, uids[0]);
  auto stale = client.put(first, task(uids[0], "stale"), std::string("\"not-it\""));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, ErrorKind::precondition);
  // This write gives the task a new ETag while the map keeps the one from the first PUT, so the
  // next remove is refused until it uses *fresh.
  auto fresh = client.put(first, task(uids[0], "fresh"), etags.at(href_key(first)));
  ASSERT_TRUE(fresh) << fresh.error().text;
  auto refused = client.remove(first, etags.at(href_key(first)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::precondition);
  ASSERT_TRUE(client.remove(first, *fresh));
  ASSERT_TRUE(client.remove(first, *fresh)) << "already gone is done";

  // Since that token the first task was rewritten and then deleted; it must appear once among the
  // removed.
  auto after = client.sync_collection(collection, nothing->token);
  ASSERT_TRUE(after) << after.error().text;
  ASSERT_EQ(after->removed.size(), 1u);
  EXPECT_EQ(href_key(after->removed[0]), href_key(first));

  auto unknown = client.sync_collection(collection, std::string("http://radicale.org/ns/sync/0000"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::invalid_token);
  EXPECT_GT(client.requests(), 10u);
}

TEST(CalDav, SaysPlainlyWhatWentWrong) {
  Radicale server;
  Client wrong(server.user(), "not-the-password");
  auto refused = wrong.discover(server.url());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::auth);
  EXPECT_EQ(refused.error().text, "The server refused the user name or password.");
  EXPECT_EQ(refused.error().text.find("not-the-password"), std::string::npos);

  // Plain http to another host, a scheme that is not HTTP even on loopback, and credentials inside
  // an https address all count as insecure.
  for (const char* address : {"http://example.com/dav/", "ftp://127.0.0.1/", "https://user:pw@example.com/"}) {
    auto checked = Client::check_url(address);
    ASSERT_FALSE(checked) << address;
    EXPECT_EQ(checked.error().kind, ErrorKind::insecure) << address;
  }
  for (const char* address : {"http://127.0.0.1:5232/", "http://localhost/", "http://[::1]:8080/x", "https://Dav.Example/"})
    EXPECT_TRUE(Client::check_url(address)) << address;
  // Surrounding spaces are dropped and a missing scheme becomes https; the path gains no trailing
  // slash.
  EXPECT_EQ(*Client::check_url("  dav.example.com/remote.php/dav "), "https://dav.example.com/remote.php/dav");

  // Nothing listens on a port just freed.
  int port = 0;
  {
    // The zeroed port lets the system pick a free one, which getsockname reads back. The socket
    // never listens and is closed before the client connects.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
    close(probe);
  }
  Client client("u", "p");
  auto closed = client.discover("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, ErrorKind::unreachable);
  EXPECT_TRUE(closed.error().text.starts_with("The server could not be reached")) << closed.error().text;
}

TEST(CalDav, BadServers) {
  ClientOptions quick;
  // Small limits end the bad cases soon: the stalled server waits 3.5 s against 1 s here, and the
  // oversized body has 2 MiB of spaces against 1 MiB.
  quick.stall_timeout = std::chrono::seconds(1);
  quick.max_response = 1 << 20;
  struct Case {
    const char* name;
    testing_support::HttpAnswer answer;
    ErrorKind kind;
    std::string text;
  };
  const std::string head = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\">";
  // A 200 with HTML and a 405 both mean there is no CalDAV here, while a 207 gets as far as its
  // body. The entities would expand to only 30 characters (three times ten), yet the declaration
  // itself is reason enough to refuse.
  const std::vector<Case> cases = {
      {"500", {500, ""}, ErrorKind::server, "The server failed (HTTP 500)."},
      {"a web server without WebDAV", {200, "<html>hello</html>"}, ErrorKind::not_caldav,
       "This address does not lead to a CalDAV server."},
      {"PROPFIND refused", {405, ""}, ErrorKind::not_caldav, "This address does not lead to a CalDAV server."},
      {"malformed XML", {207, head + "<response><href>/x</href"}, ErrorKind::malformed,
       "The server's answer could not be read (not well-formed XML)."},
      {"entities",
       {207, "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
             "<multistatus xmlns=\"DAV:\"><response><href>&b;</href></response></multistatus>"},
       ErrorKind::malformed, "The server's answer could not be read (a document type declaration)."},
      {"an oversized answer", {207, head + std::string(2 << 20, ' ') + "</multistatus>"}, ErrorKind::too_large,
       "The server's answer was too large."},
      {"a server that stops answering", {207, head + "</multistatus>", {}, std::chrono::milliseconds(3500)},
       ErrorKind::timeout, "The server stopped answering."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::RawHttpServer server([&](const testing_support::HttpRequest&) { return c.answer; });
    Client client("u", "p", quick);
    auto answer = client.discover(server.url());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, c.kind);
    EXPECT_EQ(answer.error().text, c.text);
  }
}

TEST(CalDav, RefusesAnUntrustedCertificateAndCanBeStopped) {
  brimla::testing::TestCa ca;
  brimla::testing::HttpsServer server(ca);
  // The same PUT arrives with different client options, and the route would accept each one, so
  // the outcomes differ only through the certificate check and the cancel hook.
  server.routes().Put(".*", [](const httplib::Request&, httplib::Response& response) {
    response.status = 201;
    response.set_header("ETag", "\"v1\"");
  });
  server.start();
  const std::string text = task("u1", "x");

  Client untrusting("u", "p");
  auto refused = untrusting.put(server.url("/cal/u1.ics"), text, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::certificate);
  EXPECT_TRUE(refused.error().text.starts_with("The server's certificate could not be verified")) << refused.error().text;

  brimla::testing::TempDir dir;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the client needs it.
  std::ofstream(dir / "ca.pem") << ca.ca_pem();
  ClientOptions trusting;
  trusting.extra_ca_file = (dir / "ca.pem").string();
  Client client("u", "p", trusting);
  auto written = client.put(server.url("/cal/u1.ics"), text, std::nullopt);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(*written, "\"v1\"");

  ClientOptions stopped = trusting;
  // True from the start, so the write ends as cancelled although this client trusts the
  // certificate.
  stopped.cancelled = [] { return true; };
  Client stopping("u", "p", stopped);
  auto cancelled = stopping.put(server.url("/cal/u1.ics"), text, std::nullopt);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::cancelled);
}

TEST(Multistatus, ReadsResponsesPropertiesAndStatuses) {
  // The first response has two propstat groups: properties under 200 are found, the displayname
  // under 404 is left out. The second has no propstat, only a status of its own.
  auto parsed = parse_multistatus(
      "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
      "<D:sync-token> tok </D:sync-token>"
      "<D:response><D:href>/c/a.ics</D:href><D:propstat><D:prop><D:getetag>\"1\"</D:getetag>"
      "<C:calendar-data>BEGIN:VCALENDAR&#13;\nEND:VCALENDAR&#13;\n</C:calendar-data></D:prop>"
      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop><D:displayname/></D:prop>"
      "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>"
      "<D:response><D:href>/c/gone.ics</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>"
      "</D:multistatus>");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->sync_token, "tok");
  ASSERT_EQ(parsed->responses.size(), 2u);
  // Keys are {namespace}name, so the prefixes a server happens to choose play no part.
  EXPECT_EQ(parsed->responses[0].found.at("{DAV:}getetag").text, "\"1\"");
  // The character reference keeps the carriage return, which XML line-end handling would otherwise
  // fold into the newline. Unlike the sync token, this text is not trimmed.
  EXPECT_EQ(parsed->responses[0].found.at("{urn:ietf:params:xml:ns:caldav}calendar-data").text,
            "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_FALSE(parsed->responses[0].found.contains("{DAV:}displayname"));
  EXPECT_EQ(parsed->responses[1].status, 404);
  EXPECT_FALSE(parse_multistatus("<html/>"));
  EXPECT_FALSE(parse_multistatus(""));
}

TEST(Multistatus, StatusLineCodeIsThreeDigitsOrNone) {
  // A code needs exactly three digits and no leading zero: 2000 and 20 have the wrong length, 044
  // starts with zero, and signs are refused. 0 stands for no code.
  const std::pair<std::string_view, int> cases[] = {
      {"HTTP/1.1 404 Not Found", 404}, {"HTTP/1.1 200", 200}, {"HTTP/1.1 044 Odd", 0}, {"HTTP/1.1 -12 Odd", 0},
      {"HTTP/1.1 2000 Odd", 0},        {"HTTP/1.1 20", 0},    {"HTTP/1.1", 0},           {"HTTP/1.1 +20 Odd", 0},
  };
  for (const auto& [line, code] : cases) EXPECT_EQ(status_code(line), code) << line;
}

}  // namespace
}  // namespace brimla::sync::caldav
