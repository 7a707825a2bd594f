/*
 * Checks and extracts request fields, turning each mismatch into a readable reason. The field
 * readers share one path: find looks the key up, missing reports an absent required key, and
 * invalid wrapped by in_field reports a wrong type. expect_object should pass first, as in the
 * from_json functions, because a lookup in any other kind of value just finds nothing.
 */
#include "repo/json_fields.h"

namespace brimla::json_fields {

namespace {

// Booleans and numbers are quoted with their value; strings, arrays and objects are named by kind
// only, so their content never enters the message.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number `" + value.dump() + "`";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "an unsupported value";
  }
}

std::string invalid(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string in_field(std::string_view key, std::string reason) {
  return "field `" + std::string(key) + "`: " + std::move(reason);
}

std::string missing(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// The field, or null when absent.
const Json* find(const Json& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::expected<void, std::string> expect_object(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid(value, "a map"));
  return {};
}

std::expected<std::string, std::string> text(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid(value, "a string"));
  return value.get_ref<const Json::string_t&>();
}

std::expected<std::string, std::string> required_string(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr) return std::unexpected(missing(key));
  // A null counts as present but wrong: {"id": null} gives "field `id`: invalid type: null,
  // expected a string", not a missing field.
  if (!value->is_string()) return std::unexpected(in_field(key, invalid(*value, "a string")));
  return value->get_ref<const Json::string_t&>();
}

std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  // Here nullopt becomes a successful result holding an empty optional, so callers test the outer
  // result for failure before the inner one for absence.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return std::unexpected(in_field(key, invalid(*value, "a string or null")));
  return value->get_ref<const Json::string_t&>();
}

std::expected<std::optional<bool>, std::string> optional_bool(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Nothing is coerced: 0, 1 and "true" all fail.
  if (!value->is_boolean()) return std::unexpected(in_field(key, invalid(*value, "a boolean or null")));
  return value->get<bool>();
}

std::expected<std::vector<std::string>, std::string> required_string_array(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_array()) return std::unexpected(in_field(key, invalid(*value, "a sequence of strings")));
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const Json& item : *value) {
    // The first wrong item ends the read. Earlier items were all pushed, so items.size() is its
    // index: ["a", 5] reports number `5` at index 1. An empty array succeeds.
    if (!item.is_string())
      return std::unexpected(in_field(key, invalid(item, "a string") + " at index " + std::to_string(items.size())));
    items.push_back(item.get_ref<const Json::string_t&>());
  }
  return items;
}

std::expected<const Json*, std::string> required_object(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr) return std::unexpected(missing(key));
  if (!value->is_object()) return std::unexpected(in_field(key, invalid(*value, "a map")));
  // Points into the caller's object, so it must not outlive or span a change to it.
  return value;
}

}  // namespace brimla::json_fields
