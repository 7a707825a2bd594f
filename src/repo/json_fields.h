#pragma once
// Readers for the fields of a request object. Keys match exactly; keys nobody
// asks for are ignored. Each error is the reason alone, e.g.
// "missing field `filter`"; the dispatcher adds the command and argument key.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brimla::json_fields {

using Json = nlohmann::ordered_json;

// Fails unless `value` is a JSON object.
std::expected<void, std::string> expect_object(const Json& value);

// A bare string value (not a field).
std::expected<std::string, std::string> text(const Json& value);

// Required: missing fails; any type but string fails.
std::expected<std::string, std::string> required_string(const Json& object, std::string_view key);
// Optional: absent or null give nullopt; any other type but string fails.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view key);
std::expected<std::optional<bool>, std::string> optional_bool(const Json& object, std::string_view key);
// Required array whose every element is a string.
std::expected<std::vector<std::string>, std::string> required_string_array(const Json& object, std::string_view key);
// Required object; returns a pointer into `object`.
std::expected<const Json*, std::string> required_object(const Json& object, std::string_view key);

}  // namespace brimla::json_fields
