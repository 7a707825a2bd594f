// Writes the client module (client/bindings.ts) from the command catalogue:
// one wrapper per command in catalogue order, the reachable record types and
// CommandResult; then the wrappers and types of the plugin commands that the
// page calls, from the plugin catalogue. Usage: brimla-bindings <output file>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/catalogue.h"
#include "host/plugins/catalogue.h"

namespace {

using namespace brimla::catalogue;

std::string script_type(Kind kind, std::string_view record_name) {
  switch (kind) {
    case Kind::text: return "string";
    case Kind::boolean: return "boolean";
    case Kind::i64: return "number";  // 64-bit integers travel as plain numbers
    case Kind::null: return "null";
    case Kind::record: return std::string(record_name);
    case Kind::list: return "unknown[]";
  }
  return "unknown";
}

std::string script_type(Type type) {
  if (type.kind == Kind::list) return script_type(type.element, type.record) + "[]";
  return script_type(type.kind, type.record);
}

void write_doc(std::ostream& out, std::string_view doc, std::string_view indent) {
  if (!doc.empty()) out << indent << "/** " << doc << " */\n";
}

void reach(std::string_view name, std::set<std::string_view>& reached) {
  if (name.empty() || !reached.insert(name).second) return;
  if (const Record* entry = find_record(name))
    for (const Field& field : entry->fields) reach(field.type.record, reached);
}

namespace plugin = brimla::host::plugin_catalogue;

std::string script_type(plugin::Type type) {
  std::string name;
  switch (type.kind) {
    case plugin::Kind::text: name = "string"; break;
    case plugin::Kind::integer: name = "number"; break;
    case plugin::Kind::boolean: name = "boolean"; break;
    case plugin::Kind::null: return "null";
    case plugin::Kind::json: return "unknown";
    case plugin::Kind::record: name = type.name; break;
    case plugin::Kind::channel: name = "Channel<" + std::string(type.name) + ">"; break;
  }
  return type.nullable ? name + " | null" : name;
}

// "plugin:updater|download_and_install" -> {"updater", "downloadAndInstall"}.
std::pair<std::string, std::string> group_and_method(std::string_view id) {
  id.remove_prefix(std::string_view("plugin:").size());
  const auto bar = id.find('|');
  return {std::string(id.substr(0, bar)), lower_camel(id.substr(bar + 1))};
}

void write_plugins(std::ostream& out) {
  out << "\n/** The host's plugin commands that the page calls; a command error rejects with its text. */\n";
  out << "export const plugins = {\n";
  std::vector<std::string> groups;
  for (const plugin::Command& command : plugin::kCommands) {
    const std::string group = group_and_method(command.id).first;
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
  }
  for (const std::string& group : groups) {
    out << "  " << group << ": {\n";
    for (const plugin::Command& command : plugin::kCommands) {
      const auto [own_group, method] = group_and_method(command.id);
      if (own_group != group) continue;
      std::string parameters, sent;
      for (const plugin::Field& field : command.arguments) {
        parameters += (parameters.empty() ? "" : "; ") + std::string(field.name) + ": " + script_type(field.type);
        // A channel travels as its text form: the native carrier does not call toJSON.
        sent += (sent.empty() ? "" : ", ") + std::string(field.name) + ": args." + std::string(field.name) +
                (field.type.kind == plugin::Kind::channel ? ".toJSON()" : "");
      }
      const std::string answer = script_type(command.answer);
      write_doc(out, command.doc, "    ");
      out << "    " << method << "(" << (parameters.empty() ? "" : "args: { " + parameters + " }")
          << "): Promise<" << answer << "> {\n"
          << "      return invoke<" << answer << ">(\"" << command.id << "\", {" << (sent.empty() ? "" : " " + sent + " ")
          << "});\n"
          << "    },\n";
    }
    out << "  },\n";
  }
  out << "};\n";

  for (const plugin::Record& record : plugin::kRecords) {
    out << "\n";
    write_doc(out, record.doc, "");
    out << "export type " << record.name << " = {\n";
    for (const plugin::Field& field : record.fields)
      out << "  " << field.name << ": " << script_type(field.type) << ";\n";
    out << "};\n";
  }
  for (const plugin::Union& tagged : plugin::kUnions) {
    out << "\n";
    write_doc(out, tagged.doc, "");
    out << "export type " << tagged.name << " =\n";
    for (const plugin::Variant& variant : tagged.variants) {
      out << "  | { " << tagged.tag_key << ": \"" << variant.tag << "\"";
      if (!variant.data.empty()) out << "; data: " << variant.data;
      out << " }";
      out << (&variant == &tagged.variants.back() ? ";\n" : "\n");
    }
  }
}

// The quest commands, then the sync's and the home snapshot's.
std::vector<Command> all_commands() {
  std::vector<Command> commands(kCommands.begin(), kCommands.end());
  commands.insert(commands.end(), kSyncCommands.begin(), kSyncCommands.end());
  commands.insert(commands.end(), kSnapshotCommands.begin(), kSnapshotCommands.end());
  return commands;
}

std::string generate() {
  std::ostringstream out;
  out << "// Generated from the host's command and plugin catalogues by tools/bindings; do not edit this file.\n\n";
  out << "import type { Channel } from \"./channel\";\n";
  out << "import { invoke } from \"./transport\";\n\n";

  out << "export const commands = {\n";
  for (const Command& command : all_commands()) {
    // The catalogue guarantees the key is the parameter in lower camel case,
    // so the wrapper's argument carries the key's name and goes in as shorthand.
    const std::string argument(command.argument_key);
    const std::string result = "CommandResult<" + script_type(command.success) + ", " + script_type(command.error) + ">";
    const std::string declared = argument.empty() ? "" : argument + ": " + script_type(command.parameter_type);
    write_doc(out, command.doc, "  ");
    out << "  async " << lower_camel(command.name) << "(" << declared << "): Promise<" << result << "> {\n"
        << "    try {\n"
        << "      return { status: \"ok\", data: await invoke<" << script_type(command.success) << ">(\""
        << command.name << "\", " << (argument.empty() ? "{}" : "{ " + argument + " }") << ") };\n"
        << "    } catch (e) {\n"
        << "      if (e instanceof Error) throw e;\n"
        << "      return { status: \"error\", error: e as any };\n"
        << "    }\n"
        << "  },\n";
  }
  out << "};\n";

  std::set<std::string_view> reached;
  for (const Command& command : all_commands()) {
    reach(command.parameter_type.record, reached);
    reach(command.success.record, reached);
  }
  for (const Record& entry : kRecords) {
    if (!reached.contains(entry.name)) continue;
    out << "\n";
    write_doc(out, entry.doc, "");
    out << "export type " << entry.name << " = {\n";
    for (const Field& field : entry.fields) {
      out << "  " << field.name << (field.optional ? "?: " : ": ") << script_type(field.type)
          << (field.nullable ? " | null" : "") << ";\n";
    }
    out << "};\n";
  }

  out << "\nexport type CommandResult<T, E> = { status: \"ok\"; data: T } | { status: \"error\"; error: E };\n";
  write_plugins(out);
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: brimla-bindings <output file>\n";
    return 2;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << generate();
  file.close();
  if (!file) {
    std::cerr << "brimla-bindings: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
