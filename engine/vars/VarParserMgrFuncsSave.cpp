// Built-in functions on save slots: expressions look into slot files without loading them, and
// kmSaveSetDataVar writes one data variable into an existing slot file. They touch files only;
// the running game's variables change when the slot is loaded.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "foundation/Filepath.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/SaveDocumentCheck.h"
#include "foundation/SaveSlotFile.h"
#include "foundation/StreamLoadMgr.h"
#include "vars/SaveSlots.h"
#include "vars/VNVar.h"
#include "vars/VarParser.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

using Calc::Token;
using Calc::TokenList;
using Calc::TokenPtr;
using Calc::TokenType;

TokenPtr InvalidInput(Calc::VarParser& parser) {
    parser.AddInvalidInputError();
    return Token::InitInvalid();
}

TokenPtr EmptyString() { return Token::MakeString(std::wstring()); }

// The slot number of argument 1, taken as the save command takes it: from 0 to 99999999, the
// fraction cut off (2.9 is slot 2). Any negative number is no slot, -0.5 too: `save -0.5` is
// refused, so no function may answer for slot 0 in its place.
std::optional<std::int32_t> SlotNumber(const TokenPtr& arg) {
    if (!arg || !arg->IsNumber()) return std::nullopt;
    const double number = arg->GetNumber();
    if (std::signbit(number) || !(number < 100000000.0)) return std::nullopt;
    return static_cast<std::int32_t>(std::trunc(number));
}

std::optional<std::wstring> TextArgument(const TokenPtr& arg) {
    if (!arg || arg->type != TokenType::STRING) return std::nullopt;
    return NHelper::StripQuotes(arg->literal);
}

// Through the one bounded reader of slot files and the load's own check of the document: a
// slot far beyond any save is refused before a byte of it is read, and no function answers from
// a slot the load would refuse.
bool LoadSlot(pugi::xml_document& doc, std::int32_t slot) {
    std::string bytes;
    std::string reason;
    const NFilepath path = SlotFilepath(slot);
    if (!ReadSaveSlotFile(path, bytes, reason)) {
        if (reason != "no such file") KMR_LOG_WARNING("save slot {} not read: {}", slot, reason);
        return false;
    }
    if (!ParseAndCheckSaveDocument(bytes, doc, reason)) {
        KMR_LOG_WARNING("save slot {} not read: {}", slot, reason);
        doc.reset();
        return false;
    }
    return true;
}

} // namespace

TokenPtr process_kmSaveExists(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1) return InvalidInput(parser);
    const std::optional<std::int32_t> slot = SlotNumber(args[0]);
    if (!slot) return InvalidInput(parser);
    return std::make_shared<Token>(SaveSlotExists(std::to_wstring(*slot)));
}

TokenPtr process_kmSaveImagePath(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 1) return InvalidInput(parser);
    const std::optional<std::int32_t> slot = SlotNumber(args[0]);
    if (!slot) return InvalidInput(parser);
    if (!CStreamLoadMgr::Exists()) return EmptyString();
    const std::wstring image = SlotImagePath(*slot);
    if (!CStreamLoadMgr::GetInstance().get_stream(NFilepath(image), kCacheDefault, kLocationWrite)) {
        return EmptyString();
    }
    return Token::MakeString(L"/" + image);
}

TokenPtr process_kmSaveInfo(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2) return InvalidInput(parser);
    const std::optional<std::int32_t> slot = SlotNumber(args[0]);
    const std::optional<std::wstring> key = TextArgument(args[1]);
    if (!slot || !key) return InvalidInput(parser);

    pugi::xml_document doc;
    if (!LoadSlot(doc, *slot)) return EmptyString();
    const pugi::xml_attribute attribute =
        doc.child("Info").attribute(NHelper::WStringToUtf8(*key).c_str());
    if (!attribute) return EmptyString();
    return Token::MakeString(NHelper::Utf8ToWString(attribute.value()));
}

TokenPtr process_kmSaveGetDataVar(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 2) return InvalidInput(parser);
    const std::optional<std::int32_t> slot = SlotNumber(args[0]);
    const std::optional<std::wstring> name = TextArgument(args[1]);
    if (!slot || !name) return InvalidInput(parser);

    pugi::xml_document doc;
    if (!LoadSlot(doc, *slot)) return EmptyString();
    const std::string utf8 = NHelper::WStringToUtf8(*name);
    for (pugi::xml_node child : doc.child("SysVars").child("Variables").children()) {
        if (utf8 == child.attribute("name").value()) return VNVar::CreateFromData(child).value;
    }
    return EmptyString();
}

TokenPtr process_kmSaveSetDataVar(const TokenList& args, Calc::VarParser& parser) {
    if (args.size() != 3) return InvalidInput(parser);
    const std::optional<std::int32_t> slot = SlotNumber(args[0]);
    const std::optional<std::wstring> name = TextArgument(args[1]);
    if (!slot || !name || !args[2]) return InvalidInput(parser);

    // Never creates a slot: a slot file is the game-state manager's to write first.
    pugi::xml_document doc;
    if (!LoadSlot(doc, *slot)) return std::make_shared<Token>();

    pugi::xml_node variables = doc.child("SysVars").child("Variables");
    if (!variables) {
        // Nothing to write into; answering true here would tell the script its value is saved.
        KMR_LOG_WARNING(L"kmSaveSetDataVar: no SysVars/Variables in save slot: '{}'",
                      SlotFilepath(*slot).GetFilepath());
        return Token::InitFalse();
    }

    VNVar var;
    var.range = VNVarRange::DATA;
    var.value = args[2];

    // The slot is loaded in document order, the last element of a name winning, while a reader
    // takes the first: one element per name keeps both in agreement.
    const std::string utf8 = NHelper::WStringToUtf8(*name);
    for (pugi::xml_node child = variables.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (utf8 == child.attribute("name").value()) variables.remove_child(child);
        child = next;
    }
    if (!var.SaveObjToData(variables, *name)) return Token::InitFalse();

    if (!NHelperXML::SaveFile(doc, SlotFilepath(*slot))) {
        KMR_LOG_ERROR(L"could not save: '{}'", SlotFilepath(*slot).GetFilepath());
        return Token::InitFalse();
    }
    return Token::InitTrue();
}

void CVarParserMgr::RegisterSaveFunctions() {
    RegisterFunction(L"kmSaveExists", &process_kmSaveExists);
    RegisterFunction(L"kmSaveImagePath", &process_kmSaveImagePath);
    RegisterFunction(L"kmSaveInfo", &process_kmSaveInfo);
    RegisterFunction(L"kmSaveGetDataVar", &process_kmSaveGetDataVar);
    RegisterFunction(L"kmSaveSetDataVar", &process_kmSaveSetDataVar);
}

} // namespace kmr
