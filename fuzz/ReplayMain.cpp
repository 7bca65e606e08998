// The main() of a fuzz target in a build without libFuzzer (the sanitized test build): runs the
// target once on every input file of the folders and files it is given, as libFuzzer's "-runs=0"
// replay does, so the build's sanitizers check each one. Every input is read before the first
// run, because a target may change the working directory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

struct Input {
    std::string path;
    std::string bytes;
};

bool ReadInput(const fs::path& path, std::vector<Input>& inputs) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
        return false;
    }
    inputs.push_back({path.string(), std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    return true;
}

// The regular files of the folder (not below it), in name order so every run is the same.
bool ReadFolder(const fs::path& folder, std::vector<Input>& inputs) {
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (error) {
        std::fprintf(stderr, "fuzz replay: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        if (!ReadInput(file, inputs)) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path path = fs::absolute(argv[i]);
        if (!(fs::is_directory(path) ? ReadFolder(path, inputs) : ReadInput(path, inputs))) return 2;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs (give corpus folders or files)\n");
        return 2;
    }
    for (const Input& input : inputs) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.bytes.data()), input.bytes.size());
    }
    std::printf("fuzz replay: %zu inputs ran\n", inputs.size());
    return 0;
}
