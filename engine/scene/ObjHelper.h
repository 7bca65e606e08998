#pragma once
// How the engine finds and names scene objects: by name, type, predicate or name pattern, the
// check of a proposed name, unique names, and the name of every type number.
//
// Searches walk the live scene of the current novel state afresh (no index): depth first from
// the root, parent before children, children in list order; an object that is not alive is
// skipped with everything below it. They take no lock and change nothing, and a predicate must
// not change the tree either. Engine thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scene/Obj.h"

namespace kmr {

using NObjPtr = std::shared_ptr<NObj>;
using NObjPredicate = std::function<bool(const NObjPtr& obj)>;
// Ordered, so that messages listing a set read the same on every run.
using NTypeSet = std::set<NType>;

// "undefined", "all", "root", ... by type number; a number outside the table is a failed check
// ("missing ntype: {}") and "undefined".
std::wstring ntype2str(NType type);

// The backlog's own objects ("~vn_backlog_btn0", its textbox, its scroll bar): never listed by
// type, never buried.
bool isBacklogObjectName(std::wstring_view name);
// Whether the name may name a new object: not empty, no object-type name, no leading digit,
// not "true" or "false", no "." or "/", no user variable's name.
bool isValidObjNameFormat(const std::wstring& name);
// "id" followed by the lowest number no live object uses ("invalid_name" when none is left).
std::wstring create_random_obj_name();
// The expanded prefix followed by a number that no object whose name starts with the prefix
// (taken literally) uses, counting on from the object manager's counter for the prefix; empty
// when the numbers ran out.
std::wstring create_random_obj_name(const std::wstring& prefix);

// The camera, then the tree walk: the first object the predicate holds for.
NObjPtr getObjIf(const NObjPredicate& predicate);
// The camera, mouse cursor and preview object, then the tree walk: every object it holds for.
std::vector<NObjPtr> getObjsIf(const NObjPredicate& predicate);
NObjPtr getObjWithType(NType type);
// The object of that name (one pair of double quotes removed first); for a user variable's
// name, the one shared object of type "variable" that stands for any variable.
NObjPtr getObjWithName(const std::wstring& name);
// (object, true) when the expanded name names an object of a type in the set; (empty, true)
// when it is free; (empty, false) for an empty name or set, or an object of another type
// (logged when report is set).
std::pair<NObjPtr, bool> getObjWithNameInTypes(const std::wstring& name, const NTypeSet& types, bool report);
// As getObjWithNameInTypes for a name its command has expanded already: braces left in it (a
// value that held "{{...}}") are part of the name.
std::pair<NObjPtr, bool> getObjWithExpandedNameInTypes(const std::wstring& name, const NTypeSet& types, bool report);
// Alive objects of the type(s), the backlog's own objects left out; NType::all takes every type.
std::vector<NObjPtr> getObjsWithType(NType type);
std::vector<NObjPtr> getObjsWithTypes(const NTypeSet& types);
// Objects whose whole name matches the expanded pattern (ECMAScript); an invalid pattern gives
// an empty list and, when report is set, an error. A pattern is compiled once, not per object.
std::vector<NObjPtr> getObjsWithNameRegex(const std::wstring& pattern, bool report);
// As getObjsWithNameRegex for a pattern that is already expanded, keeping only the objects the
// predicate (when given) holds for. Patterns may come from variables: one longer than
// kMaxNamePatternLength characters is refused unread, like an invalid one.
constexpr std::size_t kMaxNamePatternLength = 256;
std::vector<NObjPtr> getObjsWithNamePattern(const std::wstring& pattern, const NObjPredicate& predicate, bool report);
std::vector<NObjPtr> getObjsWithNameRegexInTypes(const std::wstring& pattern, const NTypeSet& types);

// Whether every alive object below the root (at any depth) whose name is in the set has nothing
// left that ends: no queued stack command and only endless tweens. A parser waiting for those
// objects' tweens reads on once it holds.
bool isTweenWaitOver(const std::unordered_set<std::wstring>& names);

} // namespace kmr
