#include "text/Textbox.h"

#include "text/Face.h"

namespace kmr {

NTextbox::NTextbox(NType type, std::wstring name, std::int32_t width, std::int32_t height)
    : StateObj<sTextbox>(type, std::move(name)) {
    _states.getCurValForWrite().SetSize(width, height);
}

NTextbox::~NTextbox() = default;

void NTextbox::Update() { UpdateState(); }

} // namespace kmr
