#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/temp_dir.h"
#include "update/admin.h"
#include "update/bundle.h"
#include "update/install.h"
#include "update/release_fixture.h"
#include "update/updater.h"

namespace brimla::update {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;
using testing::TempDir;
using Type = TarEntry::Type;

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every path below `dir`, relative, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  // The iterator does not follow links to directories, so such a link is listed as one path and
  // its target is not walked a second time.
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().lexically_relative(dir).string());
  std::ranges::sort(out);
  return out;
}

// lstat looks at a link itself and not at its target. A path that is missing gives 07777, which no
// test expects, so the comparison fails instead of passing by accident.
mode_t mode_of(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

std::error_code fail_with(std::errc code) { return std::make_error_code(code); }

class InstallTest : public ::testing::Test {
 protected:
  // One test calls this a second time to rebuild the bundle, so it has to work again in the same
  // root_.
  void SetUp() override {
    fs::create_directory(bundle_);
    std::ofstream(bundle_ / ".brimla-bundle") << "com.brimla.app\n";
    std::ofstream(bundle_ / "brimla") << "old binary";
    // The release has no such file. If it survived an update, the new tree would have been merged
    // into the old one instead of replacing it.
    std::ofstream(bundle_ / "old-only") << "gone after the update";
  }

  // The installed bundle as it was before any update.
  void expect_untouched(const std::vector<std::string>& extra = {}) {
    // `extra` names files that a derived fixture adds to the bundle, such as the helper program.
    std::vector<std::string> expected = {".brimla-bundle", "brimla", "old-only"};
    expected.insert(expected.end(), extra.begin(), extra.end());
    std::ranges::sort(expected);
    EXPECT_EQ(tree(bundle_), expected);
    EXPECT_EQ(read(bundle_ / "brimla"), "old binary");
    // The bundle directory itself is the extra one: three files in the bundle make four paths
    // below root_. A staging directory left behind would raise the count.
    EXPECT_EQ(tree(root_.path()).size(), expected.size() + 1) << "no temporary directory is left beside the bundle";
  }

  // Uses the real exchange and rename unless a test passes its own to make one of them fail.
  std::expected<void, InstallError> install(const std::string& package, const Exchange& exchange = exchange_paths,
                                            const Rename& rename = rename_path) {
    return install_package(package, bundle_, log(), exchange, rename);
  }

  std::function<void(const std::string&)> log() {
    return [this](const std::string& line) { log_.push_back(line); };
  }

  TempDir root_;
  // Initialised from root_, which therefore has to be declared first. The bundle lies one level
  // below it, so whatever an install creates beside the bundle is seen by tree(root_.path()).
  fs::path bundle_ = root_ / "Brimla";
  std::vector<std::string> log_;
};

// One top directory whose contents become the bundle. The order matters: tests change entry 0, the
// top directory, and insert bad entries at index 4, right after lib. The link named self climbs
// with ".." but stays inside the package, so it must be accepted.
const std::vector<TarEntry> kRelease = {
    {Type::Dir, "brimla-0.2.0", "", 0755},
    {Type::File, "brimla-0.2.0/.brimla-bundle", "com.brimla.app\n", 0644},
    {Type::File, "brimla-0.2.0/brimla", "new binary", 0755},
    {Type::Dir, "brimla-0.2.0/lib", "", 0750},
    {Type::File, "brimla-0.2.0/lib/libquest.so.1", "library", 0644},
    {Type::Symlink, "brimla-0.2.0/lib/libquest.so", "libquest.so.1", 0777},
    {Type::Symlink, "brimla-0.2.0/lib/self", "../lib/./libquest.so.1", 0777},
    {Type::Hardlink, "brimla-0.2.0/brimla-again", "brimla-0.2.0/brimla", 0755},
};

TEST_F(InstallTest, SwapsTheRenamedTopDirectoryInWithOneExchange) {
  std::vector<std::pair<fs::path, fs::path>> exchanged;
  Exchange recording = [&](const fs::path& a, const fs::path& b) {
    exchanged.emplace_back(a, b);
    return exchange_paths(a, b);
  };
  // This rename fails whenever it is called, so a successful install shows that the exchange alone
  // put the bundle in place.
  Rename no_rename = [](const fs::path&, const fs::path&) { return fail_with(std::errc::io_error); };
  auto installed = install(testing::make_tar_gz(kRelease), recording, no_rename);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  ASSERT_EQ(exchanged.size(), 1u);
  // The installer hands on resolved paths, so the expected one is resolved too; the temporary
  // directory may itself lie behind a link.
  EXPECT_EQ(exchanged[0].second, fs::canonical(bundle_));
  // Two levels up from the new tree is the directory that holds the bundle. Staging there keeps
  // both trees on one file system, without which they could be neither exchanged nor renamed.
  EXPECT_EQ(exchanged[0].first.parent_path().parent_path(), fs::canonical(root_.path())) << "unpacked beside the bundle";
  EXPECT_EQ(tree(bundle_), (std::vector<std::string>{".brimla-bundle", "brimla", "brimla-again", "lib", "lib/libquest.so",
                                                     "lib/libquest.so.1", "lib/self"}));
  EXPECT_EQ(read(bundle_ / "brimla"), "new binary");
  // Reads through the link, which shows that it still leads to the library after the top directory
  // got its new name.
  EXPECT_EQ(read(bundle_ / "lib/libquest.so"), "library");
  EXPECT_EQ(mode_of(bundle_ / "brimla"), 0755u);
  EXPECT_EQ(mode_of(bundle_ / "lib"), 0750u);
  EXPECT_EQ(mode_of(bundle_), 0755u);
  EXPECT_EQ(tree(root_.path()).size(), tree(bundle_).size() + 1) << "only the bundle is left: the old tree is gone";
  // The swap in one step has nothing to report. The fallback with two renames logs a line, as the
  // next test shows.
  EXPECT_TRUE(log_.empty());
}

TEST_F(InstallTest, WithoutAnAtomicExchangeMovesAsideAndPutsTheOldBundleBackOnFailure) {
  // The file system refuses the exchange: two renames instead.
  Exchange unsupported = [](const fs::path&, const fs::path&) { return fail_with(std::errc::invalid_argument); };
  // renameat2 reports this same error where a file system does not support an exchange. It is the
  // one failure here that is worked around; other errors end the install.
  auto installed = install(testing::make_tar_gz(kRelease), unsupported);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(read(bundle_ / "brimla"), "new binary");
  EXPECT_EQ(tree(root_.path()).size(), tree(bundle_).size() + 1);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_TRUE(log_[0].starts_with("the file system cannot swap directories in one step")) << log_[0];

  // The second rename fails: the old bundle goes back.
  fs::remove_all(bundle_);
  // SetUp adds files without clearing, which is why the new bundle was removed first. Its lib
  // directory would otherwise remain and expect_untouched() would fail.
  SetUp();
  int calls = 0;
  Rename failing_second = [&](const fs::path& from, const fs::path& to) {
    // The third call has to work, since it is the one that brings the old bundle back.
    if (++calls == 2) return fail_with(std::errc::io_error);
    return rename_path(from, to);
  };
  auto failed = install(testing::make_tar_gz(kRelease), unsupported, failing_second);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message.starts_with("cannot move the new application into place")) << failed.error().message;
  EXPECT_EQ(calls, 3) << "aside, into place (failed), back";
  expect_untouched();
}

// permission_denied tells the caller that administrator rights might help. Missing permission, a
// forbidden operation and a read-only file system set it, a plain I/O error does not. None of
// these errors leads to the fallback with renames.
TEST_F(InstallTest, AFailedExchangeChangesNothingAndSaysWhetherRightsWereMissing) {
  struct Case {
    std::errc error;
    bool permission_denied;
  } cases[] = {{std::errc::permission_denied, true},
               {std::errc::operation_not_permitted, true},
               {std::errc::read_only_file_system, true},
               {std::errc::io_error, false}};
  for (const auto& c : cases) {
    Exchange failing = [&](const fs::path&, const fs::path&) { return fail_with(c.error); };
    auto installed = install(testing::make_tar_gz(kRelease), failing);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().permission_denied, c.permission_denied) << installed.error().message;
    EXPECT_TRUE(installed.error().message.starts_with("cannot swap the new application into place"));
    // Also makes sure that the next case starts from the same old bundle.
    expect_untouched();
  }
}

TEST_F(InstallTest, RefusesEntriesThatReachOutsideAndLeavesTheBundleAlone) {
  // A link to the top directory, harmless where it stands.
  const TarEntry up = {Type::Symlink, "brimla-0.2.0/lib/top", "..", 0777};
  // The cases with `up` show why the text of a link target is not enough. lib/top leads to the top
  // directory, so lib/top/.. lies one level above it, although it reads like lib. This must be
  // noticed even if lib/top comes later in the package. A hard link to lib/top places the same
  // ".." one directory higher, where it points out of the package.
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"absolute path", {{Type::File, "/tmp/brimla-evil", "x", 0644}}},
      {"dot-dot path", {{Type::File, "brimla-0.2.0/../../evil", "x", 0644}}},
      {"dot-dot inside", {{Type::File, "brimla-0.2.0/lib/../../evil", "x", 0644}}},
      {"absolute symlink", {{Type::Symlink, "brimla-0.2.0/etc", "/etc", 0777}}},
      {"symlink climbing out", {{Type::Symlink, "brimla-0.2.0/lib/up", "../../outside", 0777}}},
      {"symlink stepping back from a link", {up, {Type::Symlink, "brimla-0.2.0/out", "lib/top/../outside", 0777}}},
      {"symlink stepping back, link made later", {{Type::Symlink, "brimla-0.2.0/out", "lib/top/..", 0777}, up}},
      {"hard link out", {{Type::Hardlink, "brimla-0.2.0/passwd", "/etc/passwd", 0644}}},
      {"hard link climbing out", {{Type::Hardlink, "brimla-0.2.0/x", "brimla-0.2.0/../../x", 0644}}},
      {"hard link moving a symlink up", {up, {Type::Hardlink, "brimla-0.2.0/top", "brimla-0.2.0/lib/top", 0777}}},
  };
  for (const auto& c : cases) {
    std::vector<TarEntry> entries = kRelease;
    // Puts the bad entries after the lib directory and before its files, so that there are good
    // entries on both sides of them.
    entries.insert(entries.begin() + 4, c.entries.begin(), c.entries.end());
    auto installed = install(testing::make_tar_gz(entries));
    ASSERT_FALSE(installed.has_value()) << c.name;
    // The prefix shows that the entry itself was refused, as opposed to some other step failing.
    EXPECT_TRUE(installed.error().message.starts_with("refusing")) << c.name << ": " << installed.error().message;
    expect_untouched();
  }
  // These places lie outside root_, where expect_untouched() cannot see them, so they are looked
  // at directly.
  EXPECT_FALSE(fs::exists("/tmp/brimla-evil"));
  EXPECT_FALSE(fs::exists(root_.path().parent_path() / "evil"));

  // Writing through a link that an earlier entry made is refused by libarchive.
  std::vector<TarEntry> through = kRelease;
  through.push_back({Type::Symlink, "brimla-0.2.0/out", "lib", 0777});
  through.push_back({Type::File, "brimla-0.2.0/out/x", "through the link", 0644});
  // The link to lib stays inside the package; it is the file written through it that makes the
  // install fail.
  EXPECT_FALSE(install(testing::make_tar_gz(through)).has_value());
  expect_untouched();

  EXPECT_FALSE(install("not a gzip tar").has_value());
  expect_untouched();
}

TEST_F(InstallTest, TakesOnlyDirectoriesFilesAndLinksAndMasksEveryModeTo0755) {
  for (const auto& [type, what] : {std::pair{Type::Fifo, "a FIFO"}, std::pair{Type::CharDevice, "a character device"},
                                   std::pair{Type::BlockDevice, "a block device"}}) {
    // Starts from a fresh copy for each type, so exactly one entry is at fault and the message can
    // be compared in full.
    std::vector<TarEntry> entries = kRelease;
    entries.push_back({type, "brimla-0.2.0/lib/special", "", 0644});
    auto installed = install(testing::make_tar_gz(entries));
    ASSERT_FALSE(installed.has_value()) << what;
    EXPECT_EQ(installed.error().message, "refusing `brimla-0.2.0/lib/special` in the package: it is " + std::string(what) +
                                             "; only directories, regular files and links may be unpacked");
    expect_untouched();
  }

  // `installed` is the entry's mode with every bit outside 0755 removed: 0674 becomes 0654 and
  // 04755 becomes 0755. Bits are only taken away, so 0600 stays 0600.
  struct Case {
    TarEntry entry;
    mode_t installed;
  } cases[] = {
      {{Type::File, "brimla-0.2.0/setuid", "x", 04755}, 0755},
      {{Type::File, "brimla-0.2.0/setgid", "x", 02755}, 0755},
      {{Type::File, "brimla-0.2.0/everything", "x", 07777}, 0755},
      {{Type::File, "brimla-0.2.0/world-writable", "x", 0666}, 0644},
      {{Type::File, "brimla-0.2.0/group-writable", "x", 0674}, 0654},
      {{Type::File, "brimla-0.2.0/private", "x", 0600}, 0600},
      {{Type::Dir, "brimla-0.2.0/sticky", "", 01777}, 0755},
      {{Type::Dir, "brimla-0.2.0/shared", "", 02775}, 0755},
      {{Type::File, "brimla-0.2.0/linked", "x", 04777}, 0755},
      {{Type::Hardlink, "brimla-0.2.0/link-to-setuid", "brimla-0.2.0/setuid", 04777}, 0755},
      // Made on the way, with whatever umask the process has.
      {{Type::File, "brimla-0.2.0/implicit/deeper/file", "x", 0644}, 0644},
  };
  std::vector<TarEntry> entries = kRelease;
  entries[0].mode = 0777;  // the top directory becomes the bundle
  for (const auto& c : cases) entries.push_back(c.entry);
  // With a umask of 0 the process narrows nothing, so the modes found later are the installer's
  // own doing. The old value is restored before the first assertion, because a failed ASSERT
  // returns at once and would leave the umask changed for the tests that follow.
  const mode_t umask_before = ::umask(0);
  auto installed = install(testing::make_tar_gz(entries));
  ::umask(umask_before);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  // 13 is the length of "brimla-0.2.0/", so brimla-0.2.0/setuid is looked up as setuid in the
  // bundle.
  for (const auto& c : cases) EXPECT_EQ(mode_of(bundle_ / c.entry.path.substr(13)), c.installed) << c.entry.path;
  EXPECT_EQ(mode_of(bundle_), 0755u);
  // Goes beyond the list above: the directories implicit and implicit/deeper have no entry of
  // their own in the package, yet they must not be writable for others either.
  for (const auto& path : tree(bundle_)) {
    const fs::path full = bundle_ / path;
    // Linux reports 0777 for a symlink whatever it points to, so its mode says nothing about
    // access.
    if (fs::is_symlink(full)) continue;
    EXPECT_EQ(mode_of(full) & ~0755u, 0u) << path;
  }
}

// A signature covers the package bytes, the version and the platform, and each is broken in turn.
// The package itself stays installable, so the success at the end shows that only the signature or
// the marker stood in the way.
TEST_F(InstallTest, VerifiesBeforeTouchingAnythingAndOnlyReplacesItsOwnDirectory) {
  const testing::SigningKey key;
  const std::string package = testing::make_tar_gz(kRelease);
  Settings s;
  s.pubkey = key.public_key_base64();
  s.identifier = "com.brimla.app";
  s.target = "linux";
  s.arch = "x86_64";
  Updater updater(s);
  // Filled in by hand instead of by check(), so no server is needed.
  PendingUpdate update;
  update.version = "0.2.0";
  update.bundle = bundle_;

  update.package.signature = testing::SigningKey().sign_release(package, "0.2.0");
  EXPECT_FALSE(updater.install(update, package).has_value()) << "signed by another key";
  expect_untouched();
  update.package.signature = key.sign_release(package, "0.2.0");
  EXPECT_FALSE(updater.install(update, package + " ").has_value()) << "changed after signing";
  expect_untouched();
  update.package.signature = key.sign_release(package, "0.1.0");
  EXPECT_TRUE(updater.install(update, package).error().starts_with("Signature verification failed: the package is signed as"))
      << "an older release announced as 0.2.0";
  expect_untouched();
  update.package.signature = key.sign_release(package, "0.2.0", "darwin-x86_64");
  EXPECT_FALSE(updater.install(update, package).has_value()) << "signed for another platform";
  expect_untouched();

  update.package.signature = key.sign_release(package, "0.2.0");
  // The signature is good from here on, which leaves the missing marker as the only reason to
  // refuse. expect_untouched() cannot be used, since it expects the marker to be there.
  fs::remove(bundle_ / ".brimla-bundle");
  EXPECT_FALSE(updater.install(update, package).has_value()) << "not our directory";
  EXPECT_EQ(read(bundle_ / "brimla"), "old binary");
  std::ofstream(bundle_ / ".brimla-bundle") << "com.brimla.app";  // one line, with or without its line break

  auto installed = updater.install(update, package);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(read(bundle_ / "brimla"), "new binary");
}

// A stand-in for pkexec: records its argument vector, runs `before` (a shell
// line; $2 is the staged package), then the helper as the same user, or exits
// with `status` like a refused or cancelled prompt.
class PkexecStandIn {
 public:
  PkexecStandIn(const fs::path& dir, int status = 0, const std::string& before = "") : path_(dir / "pkexec") {
    // Writes each argument on a line of its own to argv beside the script, replacing what an
    // earlier run left. exec turns the script into the helper, so the caller gets the helper's own
    // exit status. The stream is a temporary that closes at the end of this statement, so the
    // script is complete before anyone runs it.
    std::ofstream(path_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir / "argv").string() << "\"\n"
                         << before << "\n"
                         << (status == 0 ? "exec \"$@\"\n" : "exit " + std::to_string(status) + "\n");
    // A file made by a stream is not executable, and the script has to be started as a program.
    fs::permissions(path_, fs::perms::owner_all);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The administrator route end to end: the updater, refused the swap, stages the
// package and runs pkexec (a stand-in here) with the helper of the bundle, which
// is the real program built with the fixed test key.
class AdminInstallTest : public InstallTest {
 protected:
  void SetUp() override {
    // A bundle whose name would break any shell command it was pasted into.
    bundle_ = root_ / "Brim la $(touch pwned) 'q\"";
    // bundle_ is changed before this call because the base class creates and fills whatever path
    // it holds.
    InstallTest::SetUp();
    // The installer takes the helper from the installed bundle, so the old bundle needs one. This
    // is why the tests pass kHelperName to expect_untouched().
    fs::copy_file(BRIMLA_UPDATE_HELPER_TEST, bundle_ / kHelperName);
    fs::permissions(bundle_ / kHelperName, static_cast<fs::perms>(0755));
  }

  // Runs a whole Updater::install with a valid signature, so a refusal comes from the swap or from
  // what follows it. The result carries only the general message; the reason for a failure is in
  // log_.
  std::expected<void, std::string> install_as(const PkexecStandIn& pkexec, const std::string& package,
                                              const std::string& version = "0.2.0") {
    Settings s;
    s.pubkey = key_.public_key_base64();
    s.identifier = "com.brimla.app";
    s.target = build_target();
    s.arch = build_arch();
    s.log = log();
    // Used only because the exchange set below reports missing permission. The helper is a
    // separate program and does its own swap, which that function does not reach.
    s.admin = make_pkexec_installer(pkexec.path());
    // The user may not change the bundle's place.
    s.exchange = [](const fs::path&, const fs::path&) { return fail_with(std::errc::permission_denied); };
    PendingUpdate update;
    update.version = version;
    update.bundle = bundle_;
    // Signed for the platform of this build, because the helper refuses a package for any other.
    update.package.signature = key_.sign_release(package, version, platform_key(build_target(), build_arch()));
    return Updater(s).install(update, package);
  }

  std::vector<std::string> argv() const {
    std::vector<std::string> lines;
    std::istringstream in(read(tools_ / "argv"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // A fixed key, because its public half is built into the helper. A freshly made key would be
  // refused.
  const testing::SigningKey key_ = testing::SigningKey::helper_test_key();
  // Kept apart from root_, so that the script and its argv file do not count as leftovers beside
  // the bundle.
  TempDir tools_;
};

TEST_F(AdminInstallTest, TheHelperChecksAndUnpacksThePackageItself) {
  EXPECT_EQ(key_.public_key_base64(), BRIMLA_HELPER_TEST_PUBKEY) << "the helper is built with the fixed test key";
  std::vector<TarEntry> entries = kRelease;
  // Both added entries have bits outside 0755, which the helper must remove just as the updater
  // does.
  entries.push_back({Type::File, "brimla-0.2.0/setuid", "x", 04777});
  entries.push_back({Type::Dir, "brimla-0.2.0/open", "", 01777});
  const std::string package = testing::make_tar_gz(entries);
  PkexecStandIn pkexec(tools_.path());
  auto installed = install_as(pkexec, package);
  ASSERT_TRUE(installed.has_value()) << installed.error() << "\n" << ::testing::PrintToString(log_);
  EXPECT_EQ(read(bundle_ / "brimla"), "new binary");
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
  // One line means that the swap was refused and the helper then did its work. A failed attempt
  // adds a second line with the reason.
  EXPECT_EQ(log_, std::vector<std::string>{"app installation needs admin privileges"});

  // Separate arguments: the helper, the staged package, its signature, version and platform.
  const auto args = argv();
  // "$@" leaves out the script's own name, so these five are what pkexec would be given. The
  // spaces and quotes in the bundle's name have to arrive unchanged inside the first.
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], (fs::canonical(bundle_) / kHelperName).string());
  // Signs once more and compares the text, which needs signing to give the same result for the
  // same input.
  EXPECT_EQ(args[2], key_.sign_release(package, "0.2.0", platform_key(build_target(), build_arch())));
  EXPECT_EQ(args[3], "0.2.0");
  EXPECT_EQ(args[4], platform_key(build_target(), build_arch()));
  EXPECT_FALSE(fs::exists(fs::path(args[1]).parent_path())) << "the staged copy is removed";

  // Everything belongs to the helper's user (root, through pkexec) and no one else may write it.
  for (const auto& path : tree(root_.path())) {
    // lstat, so that a link is judged by its own owner and not by that of its target.
    struct stat st;
    ASSERT_EQ(::lstat((root_ / path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, ::geteuid()) << path;
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777 & ~0755u, 0u) << path;
    }
  }
  EXPECT_EQ(tree(root_.path()).size(), tree(bundle_).size() + 1) << "the old bundle and the temporaries are gone";
}

TEST_F(AdminInstallTest, RefusesAPackageChangedWhileThePromptWaitedAndACancelledPrompt) {
  const std::string package = testing::make_tar_gz(kRelease);
  struct Case {
    const char* name;
    int status;
    // Runs after the updater has staged the package and before the helper opens it, so only a
    // check made by the helper can notice the change.
    std::string before;
    std::string reason;  // in the log
  } cases[] = {
      {"package changed", 0, "printf 'x' >> \"$2\"", "Signature verification failed"},
      {"package replaced by a link", 0, "ln -sf /etc/passwd \"$2\"", "cannot open the package"},
      {"prompt cancelled", 126, "", "ended with status 126"},
  };
  for (const auto& c : cases) {
    log_.clear();
    auto installed = install_as(PkexecStandIn(tools_.path(), c.status, c.before), package);
    ASSERT_FALSE(installed.has_value()) << c.name;
    // All cases give the user the same short message. What really happened is in the second log
    // line, after the one about admin privileges.
    EXPECT_EQ(installed.error(), "Failed to move the new app into place") << c.name;
    ASSERT_EQ(log_.size(), 2u) << c.name;
    EXPECT_NE(log_[1].find(c.reason), std::string::npos) << c.name << ": " << log_[1];
    expect_untouched({std::string(kHelperName)});
  }
  // A bundle without the helper: nobody is asked.
  fs::remove(tools_ / "argv");
  fs::rename(bundle_ / kHelperName, tools_ / "helper");
  log_.clear();
  EXPECT_EQ(install_as(PkexecStandIn(tools_.path()), package).error(), "Failed to move the new app into place");
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_NE(log_[1].find("has no brimla-update-helper"), std::string::npos) << log_[1];
  EXPECT_FALSE(fs::exists(tools_ / "argv"));
  expect_untouched();
  fs::rename(tools_ / "helper", bundle_ / kHelperName);

  // Without a way to ask, the same message.
  Settings s;
  s.pubkey = key_.public_key_base64();
  s.identifier = "com.brimla.app";
  s.exchange = [](const fs::path&, const fs::path&) { return fail_with(std::errc::permission_denied); };
  PendingUpdate update;
  update.version = "0.2.0";
  update.bundle = bundle_;
  // target and arch keep their defaults here, and the signature has to name the matching platform.
  // Otherwise the install would end with a signature error before it reached the swap.
  update.package.signature = key_.sign_release(package, "0.2.0", "-");
  EXPECT_EQ(Updater(s).install(update, package).error(), "Failed to move the new app into place");
  expect_untouched({std::string(kHelperName)});
}

// Calls the installer directly and so skips the Updater's checks, which leaves the helper as the
// one that refuses. It goes by the key built into it, the version already installed and its own
// platform, whatever the arguments claim.
TEST_F(AdminInstallTest, TheHelperTrustsOnlyItsOwnKeyVersionAndPlatform) {
  const std::string package = testing::make_tar_gz(kRelease);
  const std::string platform = platform_key(build_target(), build_arch());
  const fs::path staged = tools_ / "staged.tar.gz";
  // The stream closes at the end of this statement, so the package is fully written before the
  // helper reads it.
  std::ofstream(staged, std::ios::binary) << package;
  // The last two cases have signatures that are valid for the version and platform given. They
  // show that a good signature is not enough: 0.1.6 does not replace 0.1.6, and a linux-sparc
  // package is not for this machine.
  struct Case {
    const char* name;
    std::string signature, version, platform, reason;
  } cases[] = {
      {"another key", testing::SigningKey().sign_release(package, "0.2.0", platform), "0.2.0", platform,
       "Incompatible key identifiers"},
      {"signed for another version", key_.sign_release(package, "0.3.0", platform), "0.2.0", platform,
       "Signature verification failed: the package is signed as `brimla 0.3.0"},
      {"not newer than the installed one", key_.sign_release(package, "0.1.6", platform), "0.1.6", platform,
       "not newer than the installed 0.1.6"},
      {"another platform", key_.sign_release(package, "0.2.0", "linux-sparc"), "0.2.0", "linux-sparc",
       "the package is for linux-sparc"},
  };
  PkexecStandIn pkexec(tools_.path());
  auto installer = make_pkexec_installer(pkexec.path());
  for (const auto& c : cases) {
    auto installed = installer->install({bundle_ / kHelperName, staged, c.signature, c.version, c.platform});
    ASSERT_FALSE(installed.has_value()) << c.name;
    // The helper's reason comes back in the error itself here. Updater::install is what puts the
    // general message in its place and moves the reason to the log.
    EXPECT_NE(installed.error().find(c.reason), std::string::npos) << c.name << ": " << installed.error();
    expect_untouched({std::string(kHelperName)});
  }
}

}  // namespace
}  // namespace brimla::update
