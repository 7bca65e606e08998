/*
 * Turns a URI written inside a model into a project path and reads that file's bytes. The reader
 * asks the resolver for a path, and the resolver decodes the escapes before it tests the form of
 * the path, so those tests see the characters the URI stands for. A refusal comes back as an empty
 * optional with its reason in a string, which the reader puts into its warning.
 */
#include "world3d/ModelExternalFiles.h"

#include "foundation/Helper.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/diag.h"

namespace kmr {

namespace {

// Must match the form GetFilepath() gives, where "Models/car.glb" is "/models/car.glb". Without
// the last slash "/models2/car.glb" would pass the prefix tests too.
constexpr std::wstring_view kModelFolder = L"/models/";

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%2e%2e" is ".."; a "%" not followed by two hex digits is no URI at all.
std::optional<std::string> DecodePercentEscapes(std::string_view uri) {
    std::string decoded;
    decoded.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            decoded += uri[i];
            continue;
        }
        // Both digits must exist: a final "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, an
        // "A".
        if (i + 2 >= uri.size()) return std::nullopt;
        const int high = HexDigitValue(uri[i + 1]);
        const int low = HexDigitValue(uri[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        // Steps over the digits, so the output is not decoded again: "%252e" ends as the text
        // "%2e".
        i += 2;
    }
    return decoded;
}

std::optional<NFilepath> RefuseModelUri(std::string* refusal, const char* reason) {
    if (refusal) *refusal = reason;
    return std::nullopt;
}

} // namespace

std::optional<NFilepath> ResolveModelFileUri(const NFilepath& model_path, std::string_view uri, std::string* refusal) {
    if (uri.empty()) return RefuseModelUri(refusal, "it is empty");
    const std::optional<std::string> decoded = DecodePercentEscapes(uri);
    if (!decoded) return RefuseModelUri(refusal, "it has a broken percent escape");
    const std::wstring relative = NormalizeSlashes(NHelper::Utf8ToWString(*decoded));
    if (relative.front() == L'/') return RefuseModelUri(refusal, "absolute paths are not files of the project");
    if (const char* reason = ProjectPathRefusal(relative)) return RefuseModelUri(refusal, reason);

    // Against the model's own folder; the model itself must lie in "Models/".
    const std::wstring& model = model_path.GetFilepath();
    if (model.compare(0, kModelFolder.size(), kModelFolder) != 0) {
        return RefuseModelUri(refusal, "the model is not in the Models folder");
    }
    // The prefix test above guarantees a slash, and "+ 1" keeps it: "/models/cars/a.glb" gives
    // "/models/cars/".
    const std::wstring folder = model.substr(0, model.rfind(L'/') + 1);
    NFilepath resolved(folder + relative);
    const std::wstring& path = resolved.GetFilepath();
    // Tests the joined path as NFilepath holds it, since that is the path the loader gets. The
    // folder itself, or a path ending in a slash, names no file.
    if (path.size() <= kModelFolder.size() || path.compare(0, kModelFolder.size(), kModelFolder) != 0 ||
        path.back() == L'/') {
        return RefuseModelUri(refusal, "it names no file of the Models folder");
    }
    return resolved;
}

std::optional<std::string> ReadModelFileUri(const NFilepath& model_path, std::string_view uri) {
    std::string refusal;
    const std::optional<NFilepath> path = ResolveModelFileUri(model_path, uri, &refusal);
    if (!path) {
        platform::Warning{} << "Model" << model_path.GetFilepath() << "names the file" << std::string(uri)
                            << "which is refused:" << refusal;
        return std::nullopt;
    }
    if (!CStreamLoadMgr::Exists()) {
        platform::Warning{} << "Model" << model_path.GetFilepath() << "names the file" << std::string(uri)
                            << "which cannot be read: no stream loader";
        return std::nullopt;
    }
    // Not cached: the importer copies what it needs, and the model's own stream stays cached.
    const std::shared_ptr<NStream> stream = CStreamLoadMgr::GetInstance().get_stream(*path, kCacheNone, kLocationData);
    if (!stream) {
        platform::Warning{} << "Model" << model_path.GetFilepath() << "names the file" << std::string(uri)
                            << "which cannot be read";
        return std::nullopt;
    }
    return stream->GetData();
}

} // namespace kmr
