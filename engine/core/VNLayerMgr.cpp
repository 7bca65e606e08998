#include "core/VNLayerMgr.h"

#include <atomic>
#include <cwchar>
#include <optional>
#include <string>
#include <typeinfo>

#include <pugixml.hpp>

#include "commands/CommandHandlers.h"
#include "core/AppServices.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/ConfigFileChecks.h"
#include "foundation/Helper.h"
#include "foundation/HelperXML.h"
#include "foundation/Log.h"
#include "foundation/LogMgr.h"
#include "scene/Obj.h"
#include "scene/ObjHelper.h"
#include "script/ParseInfo.h"
#include "script/ParserMgr.h"
#include "script/ScriptEvents.h"
#include "state/SysVars.h"
#include "text/Dialog.h"
#include "text/Textbox.h"
#include "foundation/RunMode.h"
#include "text/TypedText.h"

namespace kmr {

namespace {

constexpr std::int32_t kDefaultWindowMode = 1;
constexpr double kDefaultAutoWaitMs = 4500;

// The auto wait is measured from the first tick at which the text had finished revealing; both
// values live for the process, across loads, rollbacks and test plays.
std::optional<std::int64_t> gAutoWaitStartNs;
bool gAutoAdvanced = false;
// The read method is engine-thread state; the log writer on its own thread reads this copy.
std::atomic<bool> gTextSkipping{false};

VNLayerHooks& Hooks() {
    static VNLayerHooks hooks;
    return hooks;
}

std::int32_t CurrentRunMode() { return CoreHelper::CoreVars().runMode.load(); }

bool IsTextFlowing(NObj& textbox) {
    if (auto* text = dynamic_cast<NTextbox*>(&textbox)) return text->IsTextFlowing();
    const auto& flowing = Hooks().isTextFlowing;
    return flowing && flowing(textbox);
}

// The number a system variable holds; the fallback when it is missing or no number.
double SystemNumber(SysVars& sys, const wchar_t* name, double fallback) {
    const ScriptVars::UserVars& table = sys.script.Variables.getCurVal(true).Get();
    const auto found = table.find(name);
    if (found == table.end() || !found->second.value || !found->second.value->IsNumber()) return fallback;
    return found->second.GetNumber();
}

std::optional<long long> ParseWindowMode(const std::wstring& text) {
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != L'\0') return std::nullopt;
    return value;
}

// What answers the application when nobody installed services before the novel layer: the
// defaults, except that typed text belongs to the novel (the current parser and its textbox).
class NovelDefaultServices final : public AppServices {
public:
    bool IsTextInputActive() const override { return typed_text::IsActive(); }
    void EndTextInputWait() override { typed_text::EndWait(); }
    std::int32_t TypedTextLength() const override { return typed_text::Length(); }
    void PopLastTypedChar() override { typed_text::PopLast(); }
    void PopComposedChars(std::int32_t count) override { typed_text::PopComposed(count); }
    void AppendTypedText(const std::wstring& text) override { typed_text::Append(text); }
};

} // namespace

VNLayerHooks& GetVNLayerHooks() { return Hooks(); }

bool IsTextSkippingPublished() { return gTextSkipping.load(); }

void ResetAutoReadState() {
    gAutoWaitStartNs.reset();
    gAutoAdvanced = false;
    gTextSkipping = false;
}

// ---------------------------------------------------------------------------------------------
// The application's questions that belong to the novel

class VNLayerAppServices final : public AppServices {
public:
    explicit VNLayerAppServices(AppServices* inner) : _inner(inner) {}
    AppServices* Inner() const { return _inner; }

    void UpdateImplKeyState(std::int32_t keyCode, std::uint8_t released) override {
        Forward().UpdateImplKeyState(keyCode, released);
    }
    void UpdateKmrKeyState(const std::wstring& name, std::uint8_t released) override {
        Forward().UpdateKmrKeyState(name, released);
    }
    void UpdateMouseKmrPosition(float x, float y) override { Forward().UpdateMouseKmrPosition(x, y); }
    void SetWheelAmount(std::int32_t amount) override { Forward().SetWheelAmount(amount); }
    AppKeyState GetKmrKeyState(const std::wstring& name) const override { return Forward().GetKmrKeyState(name); }
    void SetKmrKeyUsed(const std::wstring& name) override { Forward().SetKmrKeyUsed(name); }
    void ReleaseAllKeys() override { Forward().ReleaseAllKeys(); }
    // Services installed before the novel layer (a test's recorder) keep answering typed text.
    bool IsTextInputActive() const override { return Forward().IsTextInputActive(); }
    void EndTextInputWait() override { Forward().EndTextInputWait(); }
    std::int32_t TypedTextLength() const override { return Forward().TypedTextLength(); }
    void PopLastTypedChar() override { Forward().PopLastTypedChar(); }
    void PopComposedChars(std::int32_t count) override { Forward().PopComposedChars(count); }
    void AppendTypedText(const std::wstring& text) override { Forward().AppendTypedText(text); }
    // The application's start-up bound goes through the script command's own handler, so that
    // it lands in the system state like a script's.
    void SetReleaseUnusedMemoryAutoBound(std::int32_t megabytes) override {
        const ParseInfo info = ParseInfo::FromCommandLine(L"releaseUnusedMemoryAutoBound " + std::to_wstring(megabytes));
        NCommands::Execute_releaseUnusedMemoryAutoBound(info);
    }

    bool HasNovelLayer() const override { return true; }

    bool IsCurrentScreenSpaceInputLocked() const override {
        if (!CoreHelper::SysVars_Exists()) return Forward().IsCurrentScreenSpaceInputLocked();
        SysVars& sys = CoreHelper::SysVars();
        const ScreenVars::ScreenSpaceStack& stack = sys.screens.screenSpaceStack.getCurVal(true).Get();
        if (stack.empty()) return false;
        return sys.input.input_locked_screenspaces.getCurVal(true)->contains(stack.back().name);
    }

    void PushAppSignal(std::int32_t signal) override {
        if (CVNLayerMgr::Exists()) {
            CVNLayerMgr::GetInstance().PushAppSignal(signal);
        } else {
            Forward().PushAppSignal(signal);
        }
    }

    bool TriggerScriptEvent(const std::wstring& name, std::int32_t type) override {
        return Forward().TriggerScriptEvent(name, type);
    }

private:
    AppServices& Forward() const {
        static NovelDefaultServices defaults;
        return _inner ? *_inner : defaults;
    }

    AppServices* _inner;
};

// ---------------------------------------------------------------------------------------------

CVNLayerMgr::CVNLayerMgr() {
    GetParserWaitHooks().textReadMethod = [] {
        return CoreHelper::SysVars_Exists() ? static_cast<int>(CoreHelper::ReadingVars().textReadMethod) : 0;
    };

    AppServices& current = GetAppServices();
    // Only the exact default type means that nobody installed services.
    AppServices* inner = typeid(current) == typeid(AppServices) ? nullptr : &current;
    _appServices = std::make_unique<VNLayerAppServices>(inner);
    SetAppServices(_appServices.get());
}

CVNLayerMgr::~CVNLayerMgr() {
    GetParserWaitHooks().textReadMethod = nullptr;
    if (&GetAppServices() == _appServices.get()) SetAppServices(_appServices->Inner());
}

bool CVNLayerMgr::Init() {
    _initFailure.clear();
    _dialog = std::make_unique<NDialog>();
    if (!LoadSettings(true)) {
        _initFailure = L"settings.xml could not be read or written back (see debug.txt)";
        return false;
    }

    NHelperXML::Section settings = NHelperXML::getConfigSettings();

    if (CParserMgr::Exists()) CParserMgr::DestroyInstance();
    CParserMgr::CreateInstance();

    const std::wstring initial_script = NHelper::Utf8ToWString(settings.first.attribute("InitialScript").value());
    if (!CParserMgr::GetInstance().Init(initial_script)) {
        // Reported once, by the core, with this reason: one box for one fault.
        _initFailure = initial_script.empty()
                           ? std::wstring(L"settings.xml: InitialScript is not set; it must name the script the novel "
                                          L"starts with, in the folder Scripts/")
                           : fmt::format(L"settings.xml: InitialScript '{}' could not be read; it must name a script in "
                                         L"the folder Scripts/",
                                         initial_script);
        return false;
    }
    CParserMgr::GetInstance().CurParser()->setParserState(ParserState::PARSE_CONT);

    const std::int32_t runMode = CurrentRunMode();
    if (runMode == kStandaloneGame || runMode == kHostedByEditor) {
        // Checked here, where a bad size can still be named; the renderer would only fail a check.
        int width = 0;
        int height = 0;
        std::string sizeProblem;
        if (!NHelperXML::ReadConfigScreenSize(width, height, true, &sizeProblem)) {
            _initFailure = NHelper::Utf8ToWString(sizeProblem);
            return false;
        }
        if (!CoreHelper::App().setAppResolution(CoreMath::Vector2<int>{width, height})) {
            // Within the settings' ranges: the graphics driver refused it (the reason is logged).
            _initFailure = fmt::format(L"settings.xml: the screen size Width '{}' x Height '{}' could not be set up by "
                                       L"the graphics driver; a smaller size may work",
                                       width, height);
            return false;
        }

        // The command line is built from the parsed number: the settings text itself never
        // becomes part of a command line.
        const std::wstring modeText = NHelperXML::getOrAddAttribute_fromConfigGameSetting(L"vn_sysWindowMode");
        long long mode = kDefaultWindowMode;
        if (!modeText.empty()) {
            if (const auto parsed = ParseWindowMode(modeText)) {
                mode = *parsed;
            } else {
                KMR_LOG_WARNING(L"settings.xml: vn_sysWindowMode '{}' is not a number. using {}", modeText,
                                kDefaultWindowMode);
            }
        }
        const ParseInfo screen = ParseInfo::FromCommandLine(L"screen " + std::to_wstring(mode));
        // Its result is not looked at: the handler logs its own failures.
        NCommands::Execute_screen(screen);
    }
    return true;
}

bool CVNLayerMgr::IsNovelReady() const {
    return _runSwitch.load() && CParserMgr::Exists() && CParserMgr::GetInstance().ParserCount() >= 1;
}

void CVNLayerMgr::Update(double dtMs) {
    ProcessAppSignals();
    if (_dialog) _dialog->Update();
    ApplyTextreadMethod();
    if (CParserMgr::Exists() && CParserMgr::GetInstance().ParserCount() >= 1) CParserMgr::GetInstance().Continue(dtMs);
}

NDialog* CVNLayerMgr::GetDialog() {
    if (!_dialog) ReportFailedCheck("false", __FILE__, __LINE__, "GetDialog", std::string("NDialog"));
    return _dialog.get();
}

void CVNLayerMgr::PushAppSignal(std::int32_t signal) { _appSignals.PushSignal(signal); }

void CVNLayerMgr::ProcessAppSignals() {
    if (_appSignals.size() == 0) return;
    bool playerCanAnswer = true;
    if (CoreHelper::SysVars_Exists()) {
        SysVars& sys = CoreHelper::SysVars();
        const ScreenVars::ScreenSpaceStack& stack = sys.screens.screenSpaceStack.getCurVal(true).Get();
        const bool locked = !stack.empty() && sys.input.input_locked_screenspaces.getCurVal(true)->contains(stack.back().name);
        // Rendering off (a black transition) still lets the handler run: it may save, and what
        // it shows comes once rendering is on again.
        playerCanAnswer = !locked;
    }
    _appSignals.ProcessSignals(playerCanAnswer);
}

bool CVNLayerMgr::TriggerScriptEvent(const std::wstring& name, std::int32_t type) {
    return ::kmr::TriggerScriptEvent(name, type);
}

// ---------------------------------------------------------------------------------------------
// Text reading

void ApplyTextreadMethod() {
    if (!CParserMgr::Exists() || CParserMgr::GetInstance().ParserCount() == 0 || !CoreHelper::SysVars_Exists()) {
        return;
    }
    CParserMgr& parsers = CParserMgr::GetInstance();
    parsers.MainParser()->CheckReadSkip();

    SysVars& sys = CoreHelper::SysVars();
    const std::uint8_t method = sys.reading.textReadMethod;
    gTextSkipping = method == static_cast<std::uint8_t>(TextReadMethod::skip);
    std::shared_ptr<NObj> textbox;
    if (method == 1 || method == 2) textbox = sys.GetTextbox();

    switch (method) {
    case 0:
    case 3:
        return;
    case 2: {
        auto current = parsers.CurParser();
        if ((!textbox || !IsTextFlowing(*textbox)) && current->getParserState() == ParserState::PARSE_FIN) {
            current->setParserState(ParserState::PARSE_CONT);
        }
        return;
    }
    case 1: {
        auto current = parsers.CurParser();
        const bool finished =
            textbox && !IsTextFlowing(*textbox) && current->getParserState() == ParserState::PARSE_FIN;
        if (textbox && !finished) return;
        {
            // The search would log every object it visits.
            const bool logging = CLogMgr::Exists() && CLogMgr::GetInstance().IsActive();
            if (logging) CLogMgr::GetInstance().SetActive(false);
            const bool voicePlaying = !getObjsWithType(NType::sound_voice).empty();
            if (logging) CLogMgr::GetInstance().SetActive(true);
            if (voicePlaying) return;
        }
        const std::int64_t now = ClockNowNs();
        if (!gAutoWaitStartNs) gAutoWaitStartNs = now;
        if (textbox && gAutoAdvanced) gAutoWaitStartNs = now;
        const std::int64_t waitedMs = (now - *gAutoWaitStartNs) / 1'000'000;
        const auto waitMs = static_cast<std::int64_t>(SystemNumber(sys, L"vn_sysAutoWait", kDefaultAutoWaitMs));
        if (textbox && waitedMs < waitMs) {
            gAutoAdvanced = false;
        } else {
            if (current->getParserState() == ParserState::PARSE_FIN) current->setParserState(ParserState::PARSE_CONT);
            gAutoAdvanced = true;
        }
        return;
    }
    default:
        KMR_LOG_ERROR(L"(ApplyTextreadMethod) INVALID STEXT READ METHOD: {}", method);
        return;
    }
}

} // namespace kmr
