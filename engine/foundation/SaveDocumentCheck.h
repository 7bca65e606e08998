#pragma once
// The first phase of restoring a save slot or rollback point: the stored
// document is parsed and checked whole before any running state is touched, so
// a malformed, truncated or hostile save is refused with a reason and the game
// goes on as it was. Pure: reads nothing but its input.
//
//   pugi::xml_document doc;
//   std::string reason;
//   if (!ParseAndCheckSaveDocument(bytes, doc, reason)) { /* refuse: log the
//   file and reason */ }
//
// Threads: any; the engine thread in practice.

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/SaveSlotFile.h" // kMaxSaveFileBytes

namespace pugi {
class xml_document;
} // namespace pugi

namespace kmr {

// Bounds the recursion of the section readers whatever a file holds.
inline constexpr int kMaxSaveElementDepth = 1024;
// Objects inside objects ("obj" within "obj"), far beyond any scene an author
// builds by hand.
inline constexpr int kMaxSavedObjectNesting = 256;

// Parses the unscrambled bytes into `doc` and checks its shape
// (CheckSaveDocument). False with `reason` set when the bytes are over the size
// bound, are not well-formed XML (a truncated file is not) or the shape is
// wrong; `doc` is then unspecified.
bool ParseAndCheckSaveDocument(std::string_view bytes, pugi::xml_document &doc,
                               std::string &reason);

// The shape every reader relies on: the nine top-level sections present once
// each and in the order saving writes them, nothing else at the top,
// "SysEntities" holding only the system objects each with one "obj", element
// depth and object nesting within their bounds, and every stored file path
// inside the project. False with `reason` naming the first fault found.
bool CheckSaveDocument(const pugi::xml_document &doc, std::string &reason);

} // namespace kmr
