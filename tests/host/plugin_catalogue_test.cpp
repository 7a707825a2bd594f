/*
 * Ties the catalogue of commands given to the page to the built-in access list, which must allow
 * each of them for the main window, and checks conforms, which tells whether a JSON value has the
 * form a catalogue type describes.
 */
#include <gtest/gtest.h>

#include "host/acl.h"
#include "host/plugins/catalogue.h"

namespace brimla::host::plugin_catalogue {
namespace {

TEST(PluginCatalogue, EveryCommandThePageIsGivenIsAllowedForTheWindow) {
  auto acl = Acl::builtin();
  // Stops here on failure, because the loop dereferences acl.
  ASSERT_TRUE(acl.has_value()) << acl.error();
  for (const Command& command : kCommands) EXPECT_TRUE((*acl)->allows(std::string(command.id), "main", true)) << command.id;
}

TEST(PluginCatalogue, FormsOfValues) {
  // The third field lets null pass: null conforms to update, but not to the plain integer type
  // below.
  const Type update{Kind::record, "UpdateDescription", true};
  const Type event{Kind::record, "DownloadEvent"};
  const Json description = {{"rid", 1}, {"currentVersion", "0.1.6"}, {"version", "0.2.0"},
                             {"date", nullptr}, {"body", "notes"}, {"rawJson", {{"any", {1, 2}}}}};
  Json reordered = Json::object();
  // Json keeps keys in insertion order, so putting currentVersion before rid gives the same keys
  // and values in a form that must be rejected.
  for (const char* key : {"currentVersion", "rid", "version", "date", "body", "rawJson"}) reordered[key] = description.at(key);
  Json extra = description;
  extra["more"] = true;
  Json missing = description;
  missing.erase("body");
  Json text_rid = description;
  text_rid["rid"] = "1";

  // What an event may carry depends on its name: Started takes contentLength, Finished takes no
  // data key, not even an empty object, and Progress is refused with Started's data.
  const struct {
    const char* name;
    Json value;
    Type type;
    bool conforms;
  } cases[] = {
      {"a description", description, update, true},
      {"null where allowed", nullptr, update, true},
      {"keys in another order", reordered, update, false},
      {"a key more", extra, update, false},
      {"a key less", missing, update, false},
      {"text for an integer", text_rid, update, false},
      {"null where not allowed", nullptr, {Kind::integer}, false},
      {"an event with data", {{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}, event, true},
      {"an event without data", {{"event", "Finished"}}, event, true},
      {"data on an event that has none", {{"event", "Finished"}, {"data", Json::object()}}, event, false},
      {"data of another event", {{"event", "Progress"}, {"data", {{"contentLength", 3}}}}, event, false},
      {"an unknown event", {{"event", "Paused"}}, event, false},
  };
  for (const auto& c : cases) EXPECT_EQ(conforms(c.value, c.type), c.conforms) << c.name;
}

}  // namespace
}  // namespace brimla::host::plugin_catalogue
