/*
 * Turns the XML text of a WebDAV answer into plain structs, and reads status lines and escapes
 * text for XML. parse_multistatus() has libxml2 build a tree of the whole body, then walks it
 * level by level with children(), picking elements by qualified name through is(). What it keeps
 * is copied into strings, so the result doesn't depend on the tree, which is freed on return.
 * Elements it doesn't look for are skipped without an error.
 */
#include "sync/multistatus.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace brimla::sync {

namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The braces stay even without a namespace, so a bare href becomes "{}href" and can't match
// "{DAV:}href".
std::string name_of(const xmlNode* node) {
  std::string name = "{";
  if (node->ns && node->ns->href) name += reinterpret_cast<const char*>(node->ns->href);
  name += "}";
  name += reinterpret_cast<const char*>(node->name);
  return name;
}

// `space` comes with its braces, as kDav does. The size test rules out extra characters between
// prefix and suffix: "{DAV:}" and "href" need exactly 6 + 4 = 10.
bool is(const xmlNode* node, std::string_view space, std::string_view local) {
  if (node->type != XML_ELEMENT_NODE) return false;
  const std::string name = name_of(node);
  return name.size() == space.size() + local.size() && name.starts_with(space) && name.ends_with(local);
}

std::string text_of(const xmlNode* node) {
  // libxml2 returns an allocated copy of the text of the node and its descendants, to be released
  // with xmlFree.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

template <class Visit>
void children(const xmlNode* node, Visit visit) {
  for (const xmlNode* child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) visit(child);
}

// `names` gets an entry only for children that carry the attribute, so its indexes need not line
// up with those of `elements`.
DavProperty property_of(const xmlNode* node) {
  DavProperty property;
  property.text = text_of(node);
  children(node, [&](const xmlNode* child) {
    property.elements.push_back(name_of(child));
    if (is(child, kDav, "href")) property.hrefs.push_back(trimmed(text_of(child)));
    if (xmlChar* name = xmlGetProp(child, reinterpret_cast<const xmlChar*>("name"))) {
      property.names.emplace_back(reinterpret_cast<const char*>(name));
      xmlFree(name);
    }
  });
  return property;
}

}  // namespace

int status_code(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  line.remove_prefix(space + 1);
  // Exactly three digits, the first not 0 (from_chars alone takes "-12" and "044").
  const auto digit = [&](std::size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  // digit() checks the length too, so "HTTP/1.1 20" gives 0 without reading past the end;
  // "HTTP/1.1 2000" fails on digit(3).
  if (!digit(0) || !digit(1) || !digit(2) || line[0] == '0' || digit(3)) return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::expected<Multistatus, std::string> parse_multistatus(std::string_view body) {
  // xmlReadMemory takes the length as an int, so the cast below needs this bound.
  if (body.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::unexpected("too large");
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return std::unexpected("not well-formed XML");
  if (doc->intSubset || doc->extSubset) return std::unexpected("a document type declaration");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !is(root, kDav, "multistatus")) return std::unexpected("not a DAV:multistatus");

  Multistatus result;
  children(root, [&](const xmlNode* node) {
    if (is(node, kDav, "sync-token")) result.sync_token = trimmed(text_of(node));
    if (!is(node, kDav, "response")) return;
    DavResponse response;
    children(node, [&](const xmlNode* part) {
      // The first non-empty href wins, whereas a repeated status overwrites the earlier one.
      if (is(part, kDav, "href") && response.href.empty()) response.href = trimmed(text_of(part));
      if (is(part, kDav, "status")) response.status = status_code(trimmed(text_of(part)));
      if (!is(part, kDav, "propstat")) return;
      // Both are gathered first and judged after the loop, so their order inside the propstat
      // doesn't matter. Without a status the 0 fails the range test and the properties are
      // dropped, as with 404.
      int status = 0;
      const xmlNode* prop = nullptr;
      children(part, [&](const xmlNode* piece) {
        if (is(piece, kDav, "status")) status = status_code(trimmed(text_of(piece)));
        if (is(piece, kDav, "prop")) prop = piece;
      });
      if (prop && status >= 200 && status < 300)
        children(prop, [&](const xmlNode* property) { response.found[name_of(property)] = property_of(property); });
    });
    result.responses.push_back(std::move(response));
  });
  return result;
}

}  // namespace brimla::sync
