/*
 * Checks a JSON value against the catalogue's type descriptions. conforms decides plain kinds
 * itself and sends named types to record_conforms or union_conforms, which lead back to it for the
 * members, so nested types are checked to the bottom.
 */
#include "host/plugins/catalogue.h"

namespace brimla::host::plugin_catalogue {

namespace {

bool record_conforms(const Json& value, const Record& record) {
  // The size check comes first: it keeps the index within the fields in the loop below and makes a
  // missing or extra key fail.
  if (!value.is_object() || value.size() != record.fields.size()) return false;
  std::size_t at = 0;
  for (const auto& [key, member] : value.items()) {
    const Field& field = record.fields[at++];
    if (key != field.name || !conforms(member, field.type)) return false;
  }
  return true;
}

bool union_conforms(const Json& value, const Union& tagged) {
  if (!value.is_object() || !value.contains(tagged.tag_key) || !value.at(tagged.tag_key).is_string()) return false;
  const std::string& tag = value.at(tagged.tag_key).get_ref<const std::string&>();
  for (const Variant& variant : tagged.variants) {
    if (tag != variant.tag) continue;
    if (variant.data.empty()) return value.size() == 1;
    // The pointer needs no test, because the header's static_assert proves that a variant's
    // non-empty data names a record.
    return value.size() == 2 && value.contains("data") && record_conforms(value.at("data"), *find_record(variant.data));
  }
  return false;
}

}  // namespace

bool conforms(const Json& value, Type type) {
  // Null is settled here, so the Kind::null case below sees other values and answers false.
  if (value.is_null()) return type.nullable || type.kind == Kind::null || type.kind == Kind::json;
  switch (type.kind) {
    case Kind::text: return value.is_string();
    case Kind::integer: return value.is_number_integer();
    case Kind::boolean: return value.is_boolean();
    case Kind::null: return false;
    case Kind::json: return true;
    case Kind::channel: return value.is_string();
    case Kind::record:
      if (const Record* record = find_record(type.name)) return record_conforms(value, *record);
      if (const Union* tagged = find_union(type.name)) return union_conforms(value, *tagged);
      return false;
  }
  return false;
}

}  // namespace brimla::host::plugin_catalogue
