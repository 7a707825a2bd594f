/*
 * Lets a page check for, download and install a newer release. handle reads the arguments first,
 * then posts the slow work to the task executor, where run turns its outcome or an exception into
 * the reply. check and download keep their results in Resources and answer with handles that the
 * page passes back, so check comes first, followed by download and install, or by
 * download_and_install in one step. make_updater_plugin validates the configuration before it
 * builds the plugin.
 */
#include "host/plugins/updater.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <variant>

#include <asio/post.hpp>

#include "update/bundle.h"
#include "update/updater.h"

namespace brimla::host {

std::expected<void, std::string> validate_updater_config(const UpdaterConfig& config) {
  for (const std::string& endpoint : config.endpoints) {
    std::string scheme = endpoint.substr(0, endpoint.find(':'));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (endpoint.find("://") == std::string::npos || scheme != "https")
      return std::unexpected(std::string(kInsecureEndpointMessage));
  }
  return {};
}

namespace {

using update::DownloadEvent;
using update::PendingUpdate;
using Package = std::string;

// The shapes follow the catalogue's DownloadEvent union. Finished has no data there, so it leaves
// the switch and is sent as the tag alone.
Json event_json(const DownloadEvent& e) {
  switch (e.kind) {
    case DownloadEvent::Kind::Started:
      // An unknown length is sent as an explicit null, because the catalogue's record requires the
      // key to be present.
      return Json{{"event", "Started"},
                  {"data", {{"contentLength", e.content_length ? Json(*e.content_length) : Json(nullptr)}}}};
    case DownloadEvent::Kind::Progress:
      return Json{{"event", "Progress"}, {"data", {{"chunkLength", e.chunk_length}}}};
    case DownloadEvent::Kind::Finished:
      break;
  }
  return Json{{"event", "Finished"}};
}

// A missing date or body becomes null instead of being left out, since the UpdateDescription
// record has a fixed set of keys.
Json describe(std::uint64_t rid, const PendingUpdate& u) {
  const auto text_or_null = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  return Json{{"rid", rid},         {"currentVersion", u.current_version}, {"version", u.version},
              {"date", text_or_null(u.date)}, {"body", text_or_null(u.body)}, {"rawJson", u.raw_json}};
}

// Pending updates and downloaded packages, under handles that live until the end.
class Resources {
 public:
  // Returns the handle the value was stored under: 1 for the first, 2 for the next. Updates and
  // packages share one count, so a handle names one or the other.
  template <class T>
  std::uint64_t add(std::shared_ptr<const T> value) {
    std::lock_guard lock(mutex_);
    entries_.emplace(next_, std::move(value));
    return next_++;
  }
  template <class T>
  std::shared_ptr<const T> get(std::uint64_t rid) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(rid);
    if (found == entries_.end()) return nullptr;
    // A handle of the wrong kind is treated like an unknown one: asking for a Package with an
    // update's handle gives null.
    auto* value = std::get_if<std::shared_ptr<const T>>(&found->second);
    return value ? *value : nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::variant<std::shared_ptr<const PendingUpdate>, std::shared_ptr<const Package>>> entries_;
};

// Posted tasks hold the plugin through shared_from_this, which throws unless a shared_ptr owns the
// object, as make_updater_plugin arranges.
class UpdaterPlugin final : public Plugin, public std::enable_shared_from_this<UpdaterPlugin> {
 public:
  UpdaterPlugin(update::Settings settings, asio::any_io_executor tasks, std::shared_ptr<ChannelRegistry> channels)
      : updater_(std::move(settings)), tasks_(std::move(tasks)), channels_(std::move(channels)) {}

  std::string_view group() const override { return "updater"; }

  bool handle(std::string_view name, const Request& request, Reply reply) override {
    const Json args = request.args;
    const std::string command(name);
    if (name == "check") {
      // The captured self keeps updater_ and resources_ alive until the task has run, even if the
      // other owners let go of the plugin.
      run(std::move(reply), [self = shared_from_this()]() -> Outcome {
        auto found = self->updater_.check();
        if (!found) return std::unexpected(found.error());
        // Finding no newer release is a success, answered with null; a failed check has already
        // returned its error above.
        if (!*found) return Json(nullptr);
        auto pending = std::make_shared<const PendingUpdate>(std::move(**found));
        return describe(self->resources_.add(pending), *pending);
      });
      return true;
    }
    if (name == "download" || name == "download_and_install") {
      // The arguments are checked before anything is posted, so a bad handle is answered at once
      // and no download starts.
      auto update = pending(args, "rid", command);
      if (!update) return fail(reply, update.error());
      auto channel = channels_->resolve(args.contains("onEvent") ? args.at("onEvent") : Json());
      if (!channel) return fail(reply, "invalid args `onEvent` for command `" + command + "`: expected a channel");
      // Worked out now because name is a view that may be gone when the task runs.
      const bool then_install = name == "download_and_install";
      run(std::move(reply), [self = shared_from_this(), update = *update, channel, then_install]() -> Outcome {
        auto package = self->updater_.download(*update, [&](const DownloadEvent& e) { channel->send(event_json(e)); });
        // Closed before the result is looked at, so the channel ends after a returned error as
        // well as after success.
        channel->close();
        if (!package) return std::unexpected(package.error());
        // A plain download ends here and answers with the handle that install expects as
        // "bytesRid".
        if (!then_install) return Json(self->resources_.add(std::make_shared<const Package>(std::move(*package))));
        if (auto installed = self->updater_.install(*update, *package); !installed)
          return std::unexpected(installed.error());
        return Json(nullptr);
      });
      return true;
    }
    if (name == "install") {
      // Takes two handles, the update's from check and the package's from download. Both are
      // resolved here, and the task then holds the objects themselves.
      auto update = pending(args, "updateRid", command);
      if (!update) return fail(reply, update.error());
      auto rid = handle_of(args, "bytesRid", command);
      if (!rid) return fail(reply, rid.error());
      auto package = resources_.get<Package>(*rid);
      if (!package) return fail(reply, "resource id " + std::to_string(*rid) + " is invalid");
      run(std::move(reply), [self = shared_from_this(), update = *update, package]() -> Outcome {
        if (auto installed = self->updater_.install(*update, *package); !installed)
          return std::unexpected(installed.error());
        return Json(nullptr);
      });
      return true;
    }
    return false;
  }

 private:
  // Returns true because a refused command is still one that this plugin handled; false would
  // report an unknown name.
  static bool fail(Reply& reply, std::string message) {
    reply(std::unexpected(std::move(message)));
    return true;
  }

  static std::expected<std::uint64_t, std::string> handle_of(const Json& args, const char* key, const std::string& command) {
    auto found = args.find(key);
    // Reading as signed refuses -1, which would otherwise become 18446744073709551615. An unsigned
    // value above the signed range turns negative in this test and is refused too.
    if (found == args.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0)
      return std::unexpected("invalid args `" + std::string(key) + "` for command `" + command +
                             "`: expected a resource id");
    return found->get<std::uint64_t>();
  }

  // Turns a handle argument into the stored update, with separate errors for a malformed argument
  // and an unknown handle. The returned shared_ptr can be used after the Resources lock is
  // released.
  std::expected<std::shared_ptr<const PendingUpdate>, std::string> pending(const Json& args, const char* key,
                                                                           const std::string& command) const {
    auto rid = handle_of(args, key, command);
    if (!rid) return std::unexpected(rid.error());
    auto update = resources_.get<PendingUpdate>(*rid);
    if (!update) return std::unexpected("resource id " + std::to_string(*rid) + " is invalid");
    return update;
  }

  // Runs `work` as one task and answers with its outcome; an exception is the
  // command's error and never leaves the task.
  void run(Reply reply, std::function<Outcome()> work) {
    asio::post(tasks_, [reply = std::move(reply), work = std::move(work)] {
      Outcome outcome;
      try {
        outcome = work();
      } catch (const std::exception& e) {
        outcome = std::unexpected(std::string("the updater failed: ") + e.what());
      } catch (...) {
        outcome = std::unexpected(std::string("the updater failed"));
      }
      // A try of its own, so that an exception from the reply is not taken for a failure of the
      // work and answered a second time.
      try {
        reply(std::move(outcome));
      } catch (...) {
        // The page's end is gone or out of memory; nothing is left to tell.
      }
    });
  }

  update::Updater updater_;
  asio::any_io_executor tasks_;
  std::shared_ptr<ChannelRegistry> channels_;
  Resources resources_;
};

// Joins the configuration with what is known of the running program; target, arch and bundle fall
// back to the build's own values and the executable's location. value_or evaluates its argument
// either way, so bundle_path_for runs even when a bundle is given.
update::Settings settings_for(UpdaterConfig config, const UpdaterRuntime& runtime) {
  update::Settings s;
  s.endpoints = std::move(config.endpoints);
  s.pubkey = std::move(config.pubkey);
  s.extra_ca_pem = std::move(config.ca_pem);
  s.current_version = runtime.current_version;
  s.identifier = runtime.identifier;
  s.target = runtime.target.value_or(std::string(update::build_target()));
  s.arch = runtime.arch.value_or(std::string(update::build_arch()));
  s.bundle = runtime.bundle.value_or(update::bundle_path_for(runtime.executable));
  s.log = runtime.log;
  s.admin = runtime.admin;
  return s;
}

}  // namespace

// Uses the same settings_for as the plugin, so the answer concerns the settings it would run with.
// config is copied and stays intact for the caller.
bool update_check_stays_home(const UpdaterConfig& config, const UpdaterRuntime& runtime) {
  return update::check_stays_home(settings_for(config, runtime)).has_value();
}

std::expected<std::shared_ptr<Plugin>, std::string> make_updater_plugin(UpdaterConfig config, UpdaterRuntime runtime) {
  if (auto valid = validate_updater_config(config); !valid) return std::unexpected(valid.error());
  // settings_for must read runtime before the next line moves tasks and channels out of it.
  update::Settings s = settings_for(std::move(config), runtime);
  return std::make_shared<UpdaterPlugin>(std::move(s), std::move(runtime.tasks), std::move(runtime.channels));
}

}  // namespace brimla::host
