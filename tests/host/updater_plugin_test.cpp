/*
 * Runs the updater plugin end to end against a local HTTPS server that offers version 0.2.0 to an
 * installed 0.1.6. The fixture builds a signed package, serves it with a manifest and lays out an
 * old bundle on disk. check answers with a description whose rid names the found update; the
 * download commands take that rid and a channel on which events are queued, and installing
 * replaces the old binary. So a test calls check first, and reads a channel's events after the
 * command has answered.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <asio/thread_pool.hpp>

#include "host/plugins/catalogue.h"
#include "host/plugins/updater.h"
#include "support/temp_dir.h"
#include "update/release_fixture.h"

namespace brimla::host {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;

// The plugin against a loopback release server offering 0.2.0 for linux-x86_64.
class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = testing::make_tar_gz({{TarEntry::Type::Dir, "brimla-0.2.0", "", 0755},
                                     {TarEntry::Type::File, "brimla-0.2.0/.brimla-bundle", "com.brimla.app\n", 0644},
                                     {TarEntry::Type::File, "brimla-0.2.0/brimla", "new binary", 0755}});
    // The manifest is put together on each request, after start(), as it holds the server's own
    // URL. Its version has a leading v, while the signature is made for plain 0.2.0.
    server_.routes().Get("/brimla.json", [this](const httplib::Request&, httplib::Response& res) {
      Json manifest = {{"version", "v0.2.0"},
                       {"notes", nullptr},
                       {"platforms",
                        {{"linux-x86_64",
                          {{"url", server_.url("/brimla.tar.gz")}, {"signature", key_.sign_release(package_, "0.2.0")}}}}}};
      res.set_content(manifest.dump(), "application/json");
    });
    server_.routes().Get("/brimla.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package_, "application/octet-stream");
    });
    server_.start();
    fs::create_directory(bundle_);
    // The marker holds the same identifier as runtime() and as the marker inside the package.
    std::ofstream(bundle_ / ".brimla-bundle") << "com.brimla.app\n";
    std::ofstream(bundle_ / "brimla") << "old binary";

    // Made last, since config() and runtime() describe the running server and the bundle on disk.
    plugin_ = make_updater_plugin(config(), runtime()).value();
  }

  UpdaterConfig config() { return {{server_.url("/brimla.json")}, key_.public_key_base64(), "passive", ca_.ca_pem()}; }

  // The copy in its own folder.
  UpdaterRuntime runtime() {
    UpdaterRuntime runtime;
    runtime.tasks = tasks_.get_executor();
    runtime.channels = channels_;
    runtime.current_version = "0.1.6";
    runtime.identifier = "com.brimla.app";
    runtime.executable = bundle_ / "brimla";
    runtime.target = "linux";
    runtime.arch = "x86_64";
    return runtime;
  }

  // Waits for the reply, which may come from a thread of tasks_; the captured promise lives in
  // this frame until then.
  Outcome call(std::string_view name, Json args) {
    std::promise<Outcome> done;
    Request request{"brimla://localhost", "main", "", std::move(args)};
    EXPECT_TRUE(plugin_->handle(name, request, [&](Outcome o) { done.set_value(std::move(o)); }));
    return done.get_future().get();
  }

  // Every event queued on channel `id` (closed by now).
  Json events(std::uint64_t id) {
    std::promise<Outcome> done;
    // No earlier position is given, so the events come from the first one on. One fetch is enough
    // because the channel is closed; the batch wraps each event, and only its message is kept.
    channels_->fetch(id, std::nullopt, [&](Outcome o) { done.set_value(std::move(o)); });
    Json batch = done.get_future().get().value();
    EXPECT_TRUE(batch.at("closed").get<bool>());
    Json messages = Json::array();
    for (const Json& e : batch.at("events")) messages.push_back(e.at("message"));
    return messages;
  }

  // Members are built in this order and destroyed in reverse: the server needs ca_, bundle_ needs
  // root_, and the plugin and registry are released before the pool whose executor they were
  // given.
  testing::TestCa ca_;
  testing::HttpsServer server_{ca_};
  testing::SigningKey key_;
  testing::TempDir root_;
  fs::path bundle_ = root_ / "Brimla";
  std::string package_;
  asio::thread_pool tasks_{2};
  std::shared_ptr<ChannelRegistry> channels_ = std::make_shared<ChannelRegistry>(tasks_.get_executor());
  std::shared_ptr<Plugin> plugin_;
};

TEST_F(UpdaterPluginTest, ChecksThenDownloadsAndInstallsWithEventsOnTheChannel) {
  Json update = call("check", Json::object()).value();
  ASSERT_TRUE(update.is_object());
  EXPECT_EQ(update.at("currentVersion"), "0.1.6");
  EXPECT_EQ(update.at("version"), "0.2.0");
  // The manifest has no date and its notes are null; both reach the page as null rather than as
  // absent keys.
  EXPECT_TRUE(update.at("date").is_null());
  EXPECT_TRUE(update.at("body").is_null());
  EXPECT_EQ(update.at("rawJson").at("version"), "v0.2.0");
  // Key order is part of the form, so the names are compared as a sequence.
  std::vector<std::string> keys;
  for (const auto& [k, v] : update.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));

  const Json rid = update.at("rid");
  EXPECT_TRUE(call("download_and_install", {{"onEvent", "__CHANNEL__:41"}, {"rid", rid}}).value().is_null());
  Json sent = events(41);
  // Started, at least one Progress and Finished; the test leaves the number of Progress events
  // open.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", package_.size()}}}}));
  EXPECT_EQ(sent.back(), (Json{{"event", "Finished"}}));
  EXPECT_EQ(sent[1].at("event"), "Progress");
  std::ifstream in(bundle_ / "brimla");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new binary");
}

TEST_F(UpdaterPluginTest, TheCheckStaysHomeOnlyWhereItCanFindNothing) {
  UpdaterRuntime elsewhere = runtime();
  EXPECT_FALSE(update_check_stays_home(config(), elsewhere));  // its own folder: the server is asked

  // Unlike bundle_, this folder gets no marker file.
  fs::create_directory(root_ / "bin");
  elsewhere.executable = root_ / "bin" / "brimla";  // a package manager's copy
  EXPECT_FALSE(update_check_stays_home(UpdaterConfig{}, elsewhere));  // no endpoint: the check fails
  ASSERT_TRUE(update_check_stays_home(config(), elsewhere));
  plugin_ = make_updater_plugin(config(), elsewhere).value();
  // Null means no update, although the server still offers 0.2.0.
  EXPECT_TRUE(call("check", Json::object()).value().is_null());
}

TEST_F(UpdaterPluginTest, SplitCommandsAndTheirArguments) {
  const Json rid = call("check", Json::object()).value().at("rid");
  const Json bytes = call("download", {{"onEvent", "__CHANNEL__:42"}, {"rid", rid}}).value();
  // The answer is an id for the downloaded data, not the data itself.
  ASSERT_TRUE(bytes.is_number_unsigned());
  EXPECT_EQ(events(42).back(), (Json{{"event", "Finished"}}));
  // An id must be of the right sort: the bytes id exists but names no update. The failed call uses
  // up neither id, as the next line installs with both.
  EXPECT_EQ(call("install", {{"updateRid", bytes}, {"bytesRid", bytes}}).error(), "resource id " + bytes.dump() + " is invalid");
  EXPECT_TRUE(call("install", {{"updateRid", rid}, {"bytesRid", bytes}}).value().is_null());

  EXPECT_EQ(call("download", {{"onEvent", "__CHANNEL__:43"}}).error(),
            "invalid args `rid` for command `download`: expected a resource id");
  EXPECT_EQ(call("download_and_install", {{"onEvent", "no channel"}, {"rid", rid}}).error(),
            "invalid args `onEvent` for command `download_and_install`: expected a channel");
  EXPECT_EQ(call("download", {{"onEvent", "__CHANNEL__:44"}, {"rid", 999}}).error(), "resource id 999 is invalid");
  EXPECT_FALSE(plugin_->handle("uninstall", Request{}, [](Outcome) {}));
}

TEST_F(UpdaterPluginTest, AnswersAndEventsHaveTheFormsThePageIsGivenInItsBindings) {
  namespace catalogue = plugin_catalogue;
  const Json update = call("check", Json::object()).value();
  // Positions matter here: entry 0 of kCommands describes check and entry 1 download_and_install.
  EXPECT_TRUE(catalogue::conforms(update, catalogue::kCommands[0].answer)) << update.dump();
  const Outcome installed =
      call("download_and_install", {{"onEvent", "__CHANNEL__:45"}, {"rid", update.at("rid")}});
  EXPECT_TRUE(catalogue::conforms(installed.value(), catalogue::kCommands[1].answer));
  const catalogue::Type event = catalogue::kDownloadAndInstallArguments[0].type;
  // Only the name of the argument's type is used, to build the record type that each message must
  // match.
  for (const Json& sent : events(45)) EXPECT_TRUE(catalogue::conforms(sent, {catalogue::Kind::record, event.name})) << sent;
}

}  // namespace
}  // namespace brimla::host
