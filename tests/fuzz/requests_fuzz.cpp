// The argument decoding of the seven quest commands, fed any JSON text: a
// decoder either fails with a reason or returns exactly what the value holds.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/catalogue.h"
#include "repo/add_quest.h"
#include "repo/delete_quest.h"
#include "repo/get_quests.h"
#include "repo/json_fields.h"
#include "repo/update_quest.h"
#include "repo/update_quests_order.h"

namespace {

using brimla::json_fields::Json;

void check(bool holds) {
  if (!holds) std::abort();
}

// The optional string of `key` as the value holds it (absent and null are empty).
std::optional<std::string> optional_text(const Json& value, std::string_view key) {
  auto field = value.find(key);
  if (field == value.end() || field->is_null()) return std::nullopt;
  return field->get<std::string>();
}

template <class Request, class Same>
void decode(const Json& value, Same same) {
  auto request = Request::from_json(value);
  if (request) same(*request);
  else check(!request.error().empty());
}

void get_quests(const Json& v) {
  decode<brimla::GetQuestsRequest>(v, [&](const auto& r) {
    check(r.filter == v.at("filter").get<std::string>() && r.date == optional_text(v, "date"));
  });
}

void bare_id(const Json& v) {
  auto id = brimla::json_fields::text(v);
  if (id) check(*id == v.get<std::string>());
  else check(!id.error().empty());
}

void add_quest(const Json& v) {
  decode<brimla::AddQuestRequest>(v, [&](const auto& r) {
    check(r.title == v.at("title").get<std::string>() && r.parent_id == optional_text(v, "parent_id"));
  });
}

void update_quest(const Json& v) {
  decode<brimla::UpdateQuestRequest>(v, [&](const auto& r) {
    const Json& data = v.at("data");
    auto completed = data.find("completed");
    check(r.id == v.at("id").get<std::string>() && r.data.title == optional_text(data, "title"));
    check(completed == data.end() || completed->is_null() ? !r.data.completed
                                                          : r.data.completed == completed->get<bool>());
  });
}

void delete_quest(const Json& v) {
  decode<brimla::DeleteQuestRequest>(v, [&](const auto& r) { check(r.id == v.at("id").get<std::string>()); });
}

void update_quests_order(const Json& v) {
  decode<brimla::UpdateQuestsOrderRequest>(
      v, [&](const auto& r) { check(r.ids == v.at("ids").get<std::vector<std::string>>()); });
}

struct Decoder {
  std::string_view command;
  void (*run)(const Json&);
};

// One per catalogue command, in catalogue order.
constexpr std::array<Decoder, brimla::catalogue::kCommands.size()> kDecoders{{
    {"get_quests", get_quests},
    {"get_sub_quests", bare_id},
    {"get_quest", bare_id},
    {"add_quest", add_quest},
    {"update_quest", update_quest},
    {"delete_quest", delete_quest},
    {"update_quests_order", update_quests_order},
}};

constexpr bool follows_catalogue() {
  for (std::size_t i = 0; i < kDecoders.size(); ++i)
    if (kDecoders[i].command != brimla::catalogue::kCommands[i].name) return false;
  return true;
}
static_assert(follows_catalogue(), "every catalogue command needs its decoder, in catalogue order");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Json args = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (args.is_discarded()) return -1;  // not JSON: the page never sends that
  for (std::size_t i = 0; i < kDecoders.size(); ++i) {
    const auto& command = brimla::catalogue::kCommands[i];
    // The argument as the dispatcher hands it over, and the whole value.
    if (auto argument = args.find(command.argument_key); argument != args.end()) kDecoders[i].run(*argument);
    kDecoders[i].run(args);
  }
  return 0;
}
