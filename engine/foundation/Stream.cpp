/*
 * Holds one file's bytes and their lazily decoded text, reporting sizes through optional hooks:
 * added on construction and on the first decode, subtracted on destruction.
 */
#include "foundation/Stream.h"

#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"

namespace kmr {

namespace {
void AddMemory(std::uint64_t amount) {
    const FoundationHooks& hooks = GetFoundationHooks();
    // An unset hook skips the count, so streams also work without a memory counter.
    if (hooks.addTrackedMemory) hooks.addTrackedMemory(amount);
}
void RemoveMemory(std::uint64_t amount) {
    const FoundationHooks& hooks = GetFoundationHooks();
    if (hooks.removeTrackedMemory) hooks.removeTrackedMemory(amount);
}
} // namespace

NStream::NStream(NFilepath path, std::string bytes) : _path(std::move(path)), _bytes(std::move(bytes)) {
    _bytes.shrink_to_fit();
    AddMemory(_bytes.size());
}

NStream::~NStream() {
    // A default stream added nothing; subtracting its zero bytes keeps the amounts paired.
    RemoveMemory(_bytes.size() + (_wideText ? _wideText->size() : 0));
}

std::wstring& NStream::GetWideText() {
    // The pointer, not the text's length, marks the decoding as done, so an empty file is decoded
    // only once.
    if (!_wideText) {
        _wideText = std::make_shared<std::wstring>(NHelper::Utf8ToWString(_bytes, _path.GetFilepath()));
        AddMemory(_wideText->size());
    }
    return *_wideText;
}

} // namespace kmr
