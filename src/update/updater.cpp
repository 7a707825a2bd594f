/*
 * Runs the three steps of a self-update: check, download and install. Each public method wraps its
 * private counterpart so that exceptions come back as error values. The check asks the endpoints
 * in turn and yields a pending update holding the package entry and the bundle path; the caller
 * hands that to the download, and then to the installation together with the downloaded bytes. The
 * signature is not looked at until the installation, so downloaded bytes count as unverified until
 * then. The settings are shared by all steps and are not changed by them.
 */
#include "update/updater.h"

#include <exception>

#include "update/bundle.h"
#include "update/install.h"
#include "update/release.h"
#include "update/url.h"

namespace brimla::update {

namespace {

using Error = std::unexpected<std::string>;
using Clock = std::chrono::steady_clock;

// `step()`, with any exception it throws (out of memory, mostly) as its error.
template <class Step>
auto guarded(std::string_view what, Step&& step) -> decltype(step()) {
  // `what` opens the message, as in "the download failed: " followed by the exception's text. The
  // second handler covers thrown types that do not derive from std::exception.
  try {
    return step();
  } catch (const std::exception& e) {
    return Error(std::string(what) + " failed: " + e.what());
  } catch (...) {
    return Error(std::string(what) + " failed");
  }
}

}  // namespace

std::expected<std::optional<PendingUpdate>, std::string> Updater::check() {
  return guarded("the update check", [&] { return check_once(); });
}

std::expected<std::string, std::string> Updater::download(const PendingUpdate& update, const EventSink& sink) const {
  return guarded("the download", [&] { return download_once(update, sink); });
}

std::expected<void, std::string> Updater::install(const PendingUpdate& update, std::string_view package) const {
  return guarded("the installation", [&] { return install_once(update, package); });
}

std::optional<std::string> check_stays_home(const Settings& settings) {
  // With no endpoints or no bundle path the check itself fails with its own message, so this gives
  // no reason to stay home.
  if (settings.endpoints.empty() || settings.bundle.empty()) return std::nullopt;
  auto own = check_bundle_marker(settings.bundle, settings.identifier);
  if (own) return std::nullopt;
  return own.error();
}

std::expected<std::optional<PendingUpdate>, std::string> Updater::check_once() {
  const Settings& s = settings_;
  if (s.endpoints.empty()) return Error(std::string("Updater does not have any endpoints set."));
  if (s.bundle.empty()) return Error(std::string("Failed to determine updater package extract path."));
  // Only the application's own directory is ever replaced; anywhere else the
  // app opens at once.
  if (auto why = check_stays_home(s)) {
    // Repeated checks on the same Updater log this reason once only.
    std::call_once(not_own_logged_, [&] { s.log("no update check: " + *why); });
    return std::nullopt;
  }
  auto current = parse_version(s.current_version);
  if (!current) return Error("invalid current version: " + current.error());

  // One time budget for all endpoints together.
  const Clock::time_point deadline = Clock::now() + s.check_limits.total;
  // The latest reason for passing over an endpoint, reported if none delivers a release. An
  // unsuccessful status is logged but does not change it.
  std::optional<std::string> kept;
  std::optional<ReleaseManifest> release;
  for (const std::string& endpoint : s.endpoints) {
    auto url = parse_url(expand_endpoint(endpoint, s.current_version, s.target, s.arch));
    if (!url) return Error(url.error());

    HttpRequest request{*url, "application/json", s.extra_ca_pem, s.check_limits};
    // A total of zero or less switches the shared budget off. Otherwise each endpoint gets what
    // the earlier ones left: if the first used 6500 of 8000 ms, the second has 1500 ms in all, and
    // its 3000 ms for connecting is cut to 1500 as well.
    if (s.check_limits.total.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        kept = "the update check took too long and was given up";
        break;
      }
      request.limits.total = left;
      if (request.limits.connect > left) request.limits.connect = left;
    }
    std::string body;
    auto head = http_get(request, [&](const HttpHead&, std::string_view piece) { body.append(piece); });
    if (!head) {
      // An oversized manifest, or a failure after the server has responded, ends the whole check.
      // Other transfer failures move on to the next endpoint.
      if (head.error().too_large)
        return Error("the release manifest is larger than the limit of " + std::to_string(request.limits.max_body) +
                     " bytes");
      if (head.error().responded) return Error(head.error().message);  // the body could not be read
      kept = head.error().message;
      continue;
    }
    // Status 204 is a definite answer that there is no update, so the remaining endpoints are not
    // asked.
    if (head->status == 204) return std::nullopt;
    if (head->status < 200 || head->status > 299) {
      s.log("update endpoint did not respond with a successful status code");
      continue;
    }
    // A body that is not valid JSON ends the check, whereas JSON that does not make a manifest
    // only passes over this endpoint.
    auto document = parse_manifest_json(body);
    if (!document) return Error(document.error());
    auto manifest = read_manifest(*document);
    if (!manifest) {
      s.log("failed to deserialize update response: " + manifest.error());
      kept = manifest.error();
      continue;
    }
    release = std::move(*manifest);
    break;
  }
  if (!release) return Error(kept.value_or("Could not fetch a valid release JSON from the remote"));

  // An equal or older release counts as nothing newer, so the check never offers a downgrade.
  if (compare_versions(release->version, *current) <= 0) return std::nullopt;
  auto package = package_for(*release, platform_key(s.target, s.arch));
  if (!package) return Error(package.error());
  return PendingUpdate{s.current_version, release->version.text(), release->pub_date, release->notes,
                       std::move(release->raw), std::move(*package), s.bundle};
}

std::expected<std::string, std::string> Updater::download_once(const PendingUpdate& update, const EventSink& sink) const {
  std::string package;
  bool started = false;
  HttpRequest request{update.package.url, "application/octet-stream", settings_.extra_ca_pem, settings_.download_limits};
  auto head = http_get(request, [&](const HttpHead& head, std::string_view piece) {
    // Started goes out once, just before the first piece's Progress, when the response head with
    // the announced length is at hand.
    if (!started) {
      started = true;
      sink({DownloadEvent::Kind::Started, head.content_length, 0});
    }
    package.append(piece);
    sink({DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
  });
  if (!head && head.error().too_large)
    return Error("the update package is larger than the limit of " + std::to_string(request.limits.max_body) + " bytes");
  if (!head) return Error(head.error().message);
  if (head->status < 200 || head->status > 299)
    return Error("`Download request failed with status: " + status_line(head->status) + "`");
  // Sent after the transfer and status checks, so a failed download never reports Finished.
  sink({DownloadEvent::Kind::Finished, std::nullopt, 0});
  return package;
}

std::expected<void, std::string> Updater::install_once(const PendingUpdate& update, std::string_view package) const {
  const Settings& s = settings_;
  const std::string platform = platform_key(s.target, s.arch);
  // Verification comes before anything touches the bundle, and binds the bytes to the version and
  // platform of this update.
  if (auto verified = verify_release(package, update.package.signature, s.pubkey, update.version, platform); !verified)
    return Error(verified.error());
  // Checked again right before anything moves: never replace a directory that is not ours.
  if (auto own = check_bundle_marker(update.bundle, s.identifier); !own) return Error(own.error());
  auto installed = install_package(package, update.bundle, s.log, s.exchange);
  if (installed) return {};
  // Only missing permission leads on to the administrator route; any other failure is returned as
  // it is.
  if (!installed.error().permission_denied) return Error(installed.error().message);

  s.log("app installation needs admin privileges");
  if (!s.admin) return Error(std::string("Failed to move the new app into place"));
  if (auto done = install_as_admin(*s.admin, package, update.bundle, update.package.signature, update.version, platform);
      !done) {
    // The details go to the log, while the caller gets the same message as when no administrator
    // installer is set.
    s.log("administrator installation failed: " + done.error());
    return Error(std::string("Failed to move the new app into place"));
  }
  return {};
}

}  // namespace brimla::update
