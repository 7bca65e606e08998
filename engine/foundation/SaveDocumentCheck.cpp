// Checks a stored save document whole before a restore changes anything.

#include "foundation/SaveDocumentCheck.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"

namespace kmr {

namespace {

// The order saving writes them in; the readers take them in the same order.
constexpr std::array<const char *, 9> kSaveSectionOrder = {
    "Info",         "Parsers",        "TextTables",  "Entities", "CTweenMgr",
    "CColliderMgr", "CPathfinderMgr", "SysEntities", "SysVars"};

// An attribute holding a project file. Names of the "..._or_anim_name" kind may
// hold an animation name instead and are left to their reader.
bool IsStoredPathAttribute(const char *name) {
  // One pass over the name: every attribute of a save is looked at, and most
  // have no 'f' at all.
  for (const char *at = std::strchr(name, 'f'); at != nullptr;
       at = std::strchr(at + 1, 'f')) {
    if (std::strncmp(at, "filepath", 8) == 0 ||
        std::strncmp(at, "filename", 8) == 0)
      return std::strstr(name, "anim_name") == nullptr;
  }
  return false;
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF): every reader converts saved text to wide text, which has no place for a bad byte.
bool IsValidUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    std::size_t length = 0;
    char32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (at + length > text.size())
      return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80)
        return false;
      point = (point << 6) | (next & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    at += length;
  }
  return true;
}

std::string ElementPath(pugi::xml_node node) {
  std::string path;
  for (; node && node.type() == pugi::node_element; node = node.parent()) {
    path = "/" + std::string(node.name()) + path;
  }
  return path;
}

// " (object '<name>')" of the nearest saved object around the node, so that a refusal names it.
std::string ObjectNamed(pugi::xml_node node) {
  for (; node && node.type() == pugi::node_element; node = node.parent()) {
    if (std::strcmp(node.name(), "obj") != 0)
      continue;
    const char *name = node.attribute("name").value();
    if (!IsValidUtf8(name))
      return " (an object whose name is not valid UTF-8)";
    return std::string(" (object '") + std::string(name).substr(0, 80) + "')";
  }
  return {};
}

// The name of an attribute the element holds twice, or null. Readers take the first and a
// writer of this engine never writes two, so a second one is a damaged or edited save.
const char *RepeatedAttribute(const pugi::xml_node &node) {
  std::size_t count = 0;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    ++count;
  if (count < 2)
    return nullptr;
  if (count <= 32) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
        if (std::strcmp(a.name(), b.name()) == 0)
          return a.name();
      }
    }
    return nullptr;
  }
  std::unordered_set<std::string_view> names;
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (!names.insert(a.name()).second)
      return a.name();
  }
  return nullptr;
}

// pugixml's walk is iterative, so a deep document cannot exhaust the stack
// here.
class SaveShapeWalker final : public pugi::xml_tree_walker {
public:
  explicit SaveShapeWalker(std::string &reason) : _reason(reason) {}

  bool for_each(pugi::xml_node &node) override {
    const int level = depth() + 1; // top-level sections are 1
    if (level > kMaxSaveElementDepth) {
      _reason = "elements nested deeper than " +
                std::to_string(kMaxSaveElementDepth) + " levels";
      return false;
    }
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      if (!IsValidUtf8(node.value())) {
        _reason = "text in " + ElementPath(node.parent()) + " is not valid UTF-8";
        return false;
      }
      return true;
    }
    if (node.type() != pugi::node_element)
      return true;
    if (!IsValidUtf8(node.name())) {
      _reason = "an element name in " + ElementPath(node.parent()) + " is not valid UTF-8";
      return false;
    }
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      if (!IsValidUtf8(attribute.name())) {
        _reason = "an attribute name of " + ElementPath(node) + " is not valid UTF-8";
        return false;
      }
      if (!IsValidUtf8(attribute.value())) {
        _reason = ElementPath(node) + "@" + attribute.name() + ObjectNamed(node) +
                  " is not valid UTF-8";
        return false;
      }
    }
    while (!_openObjects.empty() && _openObjects.back() >= level)
      _openObjects.pop_back();
    if (std::strcmp(node.name(), "obj") == 0) {
      _openObjects.push_back(level);
      if (static_cast<int>(_openObjects.size()) > kMaxSavedObjectNesting) {
        _reason = "objects nested deeper than " +
                  std::to_string(kMaxSavedObjectNesting) + " levels";
        return false;
      }
    }
    if (const char *twice = RepeatedAttribute(node)) {
      _reason = ElementPath(node) + "@" + twice + " appears twice";
      return false;
    }
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      if (!IsStoredPathAttribute(attribute.name()) ||
          *attribute.value() == '\0')
        continue;
      if (const char *refusal =
              ProjectPathRefusal(NHelper::Utf8ToWString(attribute.value()))) {
        _reason = "path '" + std::string(attribute.value()) + "' in " +
                  ElementPath(node) + "@" + attribute.name() +
                  " refused: " + refusal;
        return false;
      }
    }
    return true;
  }

private:
  std::string &_reason;
  std::vector<int>
      _openObjects; // levels of the "obj" elements around the current node
};

bool CheckSysEntities(pugi::xml_node sysEntities, std::string &reason) {
  // The backlog is optional (a game without one saves none); camera and cursor
  // are required.
  static constexpr std::array<const char *, 3> kNames = {"Backlog", "Camera",
                                                         "MouseCursor"};
  std::size_t next = 0;
  for (pugi::xml_node child = sysEntities.first_child(); child;
       child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      reason = "unexpected text in SysEntities";
      return false;
    }
    while (next < kNames.size() && std::strcmp(child.name(), kNames[next]) != 0)
      ++next;
    if (next == kNames.size()) {
      reason = "unexpected or misplaced element SysEntities/" +
               std::string(child.name());
      return false;
    }
    ++next;
    const pugi::xml_node obj = child.first_child();
    if (obj.type() != pugi::node_element ||
        std::strcmp(obj.name(), "obj") != 0 || obj.next_sibling()) {
      reason = "SysEntities/" + std::string(child.name()) +
               " must hold exactly one obj element";
      return false;
    }
  }
  for (const char *required : {"Camera", "MouseCursor"}) {
    if (!sysEntities.child(required)) {
      reason = "SysEntities/" + std::string(required) + " missing";
      return false;
    }
  }
  return true;
}

} // namespace

bool CheckSaveDocument(const pugi::xml_document &doc, std::string &reason) {
  std::size_t index = 0;
  for (pugi::xml_node child = doc.first_child(); child;
       child = child.next_sibling()) {
    if (child.type() == pugi::node_declaration ||
        child.type() == pugi::node_comment)
      continue;
    if (child.type() != pugi::node_element) {
      reason = "unexpected content at the top of the document";
      return false;
    }
    if (index == kSaveSectionOrder.size()) {
      reason =
          "unexpected section " + std::string(child.name()) + " after SysVars";
      return false;
    }
    if (std::strcmp(child.name(), kSaveSectionOrder[index]) != 0) {
      reason =
          "section " + std::string(kSaveSectionOrder[index]) +
          " expected, found " +
          (*child.name() ? std::string(child.name()) : std::string("nothing"));
      return false;
    }
    ++index;
  }
  if (index < kSaveSectionOrder.size()) {
    reason = "section " + std::string(kSaveSectionOrder[index]) + " missing";
    return false;
  }
  if (!CheckSysEntities(doc.child("SysEntities"), reason))
    return false;
  SaveShapeWalker walker(reason);
  pugi::xml_node root =
      doc; // a handle: traverse() is not const, the walker changes nothing
  return root.traverse(walker);
}

bool ParseAndCheckSaveDocument(std::string_view bytes, pugi::xml_document &doc,
                               std::string &reason) {
  if (bytes.size() > kMaxSaveFileBytes) {
    reason = "file of " + std::to_string(bytes.size()) +
             " bytes exceeds the bound of " + std::to_string(kMaxSaveFileBytes);
    return false;
  }
  doc.reset();
  const pugi::xml_parse_result result = doc.load_buffer(
      bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!result) {
    reason = std::string("not a well-formed document: ") +
             result.description() + " at byte " + std::to_string(result.offset);
    return false;
  }
  return CheckSaveDocument(doc, reason);
}

} // namespace kmr
