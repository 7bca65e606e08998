#pragma once
// NDialog: the novel's message box. The box itself is a script of the novel (the dialog
// script named by the system state); NDialog puts the question into "vn_msg_str", starts that
// script as the script command would, keeps the confirmation to run on a "yes", and waits for
// the script's answer (dialogResult).
//
//   layer.GetDialog()->Open(L"Return to the title?", runConfirmation);  // dialog
//   layer.GetDialog()->FinishImmediate(1);                              // dialogResult yes
//
// One exists while the novel layer is initialised (CVNLayerMgr::GetDialog). Engine thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace kmr {

class NDialog {
public:
    // The newest box is the one the dialog commands ask through.
    NDialog();
    ~NDialog();
    NDialog(const NDialog&) = delete;
    NDialog& operator=(const NDialog&) = delete;

    // Shows the question through the dialog script and keeps the confirmation. False (logged)
    // while a box is open, without a usable dialog script (the box counts as answered no) or
    // when the script cannot be started; the confirmation is then dropped unrun. Without the
    // core it does nothing and answers true.
    bool Open(const std::wstring& question, std::function<void()> trueFunction);
    // Ends the box: answer 1 runs the stored confirmation once, any other answer drops it; a
    // dialog script waiting for the answer (WAIT_MSGBOXSEL) reads on.
    void FinishImmediate(std::uint8_t answer);
    // Ends the box unanswered: the confirmation is dropped unrun and no parser is touched (a
    // restore, whose parsers are not the ones the box knew).
    void Close();
    // Once per tick: outside play mode no box stays open.
    void Update();

    // The box the dialog commands use: the newest that still exists (the novel layer makes one
    // per start-up); null before any.
    static NDialog* Current();

    bool IsActive() const { return _active; }
    std::int32_t GetDialogParserId() const { return _dialog_parser_id; }
    bool HasTrueFunction() const { return static_cast<bool>(_true_function); }

private:
    bool _active = false;
    std::int32_t _dialog_parser_id = -1;
    std::function<void()> _true_function;
};

} // namespace kmr
