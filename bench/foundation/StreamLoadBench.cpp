/*
 * Times the stream loader and the export of a data store on files generated in a temporary folder.
 * The benchmarks share one workspace, built on the first call of Space(), and each opens the
 * folder it needs before its timed loop. Opening replaces the single loader instance, so a loader
 * reference is good only until the next Open. The load benchmark exports the store itself and so
 * does not rely on the export benchmark having run.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ResourceStore.h"
#include "foundation/StreamLoadMgr.h"

namespace fs = std::filesystem;
using namespace kmr;

namespace {

constexpr int kSmallFiles = 1000;
constexpr std::size_t kSmallFileSize = 2 * 1024;
constexpr int kStoreFiles = 50;
constexpr std::size_t kStoreFileSize = 1024 * 1024;  // 50 files of 1 MB: a 50 MB store

// Binary mode keeps the size exact on disk, and the stream closes on return, so the file is
// complete before anything reads it.
void WriteBytes(const fs::path& file, std::size_t size, char fill) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string bytes(size, fill);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A project with 1,000 small images and 50 large sounds, and the folder it is published to;
// made once per run and removed at exit.
class Workspace {
public:
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "kmr_bench_XXXXXX").string();
        _root = ::mkdtemp(pattern.data());
        for (int i = 0; i < kSmallFiles; ++i) {
            // The remainder is taken before the addition, so file 27 is filled with 'a' + 1, which
            // is 'b'. Files 26 apart have equal contents and differ only in name.
            WriteBytes(project() / "Data/Images/set" / (std::to_string(i) + ".png"), kSmallFileSize, 'a' + i % 26);
        }
        for (int i = 0; i < kStoreFiles; ++i) {
            WriteBytes(project() / "Data/BGM" / (std::to_string(i) + ".ogg"), kStoreFileSize, 'A' + i % 26);
        }
        std::ofstream(project() / "Data/encrypt_exclusions.txt") << "// nothing kept plain\n";
        fs::create_directories(user());
        fs::create_directories(published());
    }
    // The loader goes before the folder it was opened on. The error_code overload reports a failed
    // removal instead of throwing, which would end the program from a destructor.
    ~Workspace() {
        CStreamLoadMgr::DestroyInstance();
        std::error_code error;
        fs::remove_all(_root, error);
    }

    fs::path project() const { return _root / "Project"; }
    fs::path published() const { return _root / "Published"; }
    fs::path user() const { return _root / "User"; }

    // A fresh loader on the folder, as the engine starts on it.
    CStreamLoadMgr& Open(const fs::path& folder) {
        // The old instance is destroyed before the new one is created, which also drops whatever
        // it had cached. Both kinds of folder, project and published, are opened with the same
        // user folder.
        CStreamLoadMgr::DestroyInstance();
        CStreamLoadMgr& loader = CStreamLoadMgr::CreateInstance(true);
        loader.Init(folder.wstring(), user().wstring());
        return loader;
    }

private:
    fs::path _root;
};

Workspace& Space() {
    // Created on first use, not at program start, so a run that only lists the benchmarks writes
    // no files.
    static Workspace space;
    return space;
}

// These must name the files that Workspace writes: images/set/7.png here stands for
// Data/Images/set/7.png there.
std::vector<NFilepath> SmallFiles() {
    std::vector<NFilepath> paths;
    for (int i = 0; i < kSmallFiles; ++i) paths.emplace_back(L"images/set/" + std::to_wstring(i) + L".png");
    return paths;
}

std::vector<NFilepath> StoreFiles() {
    std::vector<NFilepath> paths;
    for (int i = 0; i < kStoreFiles; ++i) paths.emplace_back(L"bgm/" + std::to_wstring(i) + L".ogg");
    return paths;
}

} // namespace

// 1,000 small files through get_stream with an empty cache: every file is read from disk.
static void BM_GetStreamCold(benchmark::State& state) {
    CStreamLoadMgr& loader = Space().Open(Space().project());
    const std::vector<NFilepath> paths = SmallFiles();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, only the first iteration would find the cache empty. It empties the
        // loader's cache alone; the operating system may still hold the files in memory. The loop
        // below keeps no stream, so none is in use when this runs.
        loader.ReleaseUnusedStreams(true);
        state.ResumeTiming();
        for (const NFilepath& path : paths) benchmark::DoNotOptimize(loader.get_stream(path, kCacheDefault, kLocationData));
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
    state.SetBytesProcessed(state.iterations() * kSmallFiles * static_cast<std::int64_t>(kSmallFileSize));
}
BENCHMARK(BM_GetStreamCold)->Unit(benchmark::kMillisecond);

// The same 1,000 files once cached: a lookup and a shared pointer copy each.
static void BM_GetStreamWarm(benchmark::State& state) {
    CStreamLoadMgr& loader = Space().Open(Space().project());
    const std::vector<NFilepath> paths = SmallFiles();
    // This untimed pass fills the cache, with the same arguments as the timed calls.
    for (const NFilepath& path : paths) loader.get_stream(path, kCacheDefault, kLocationData);
    for (auto _ : state) {
        for (const NFilepath& path : paths) benchmark::DoNotOptimize(loader.get_stream(path, kCacheDefault, kLocationData));
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
BENCHMARK(BM_GetStreamWarm)->Unit(benchmark::kMillisecond);

// Publishing the 50 MB of sounds plus the 1,000 images (52 MB, 1,050 store files).
static void BM_ExportStore(benchmark::State& state) {
    // ExportDataStore is given only a destination, so the project is opened as the current loader
    // first.
    Space().Open(Space().project());
    const std::wstring destination = Space().published().wstring() + L"/";
    for (auto _ : state) {
        if (!ExportDataStore(destination)) state.SkipWithError("export failed");
    }
    // Counts the source files' size: 50 x 1,048,576 + 1,000 x 2,048 = 54,476,800 bytes per
    // iteration.
    state.SetBytesProcessed(state.iterations() *
                            (kStoreFiles * static_cast<std::int64_t>(kStoreFileSize) + kSmallFiles * static_cast<std::int64_t>(kSmallFileSize)));
}
BENCHMARK(BM_ExportStore)->Unit(benchmark::kMillisecond);

// Loading the 50 MB store back: every sound read from its store file and unscrambled.
static void BM_LoadStore(benchmark::State& state) {
    const std::wstring destination = Space().published().wstring() + L"/";
    Space().Open(Space().project());
    // The export has to come between the two Open calls: it needs the project open, and the
    // published folder must be filled before a loader starts on it.
    if (!ExportDataStore(destination)) state.SkipWithError("export failed");
    CStreamLoadMgr& loader = Space().Open(Space().published());
    const std::vector<NFilepath> paths = StoreFiles();
    for (auto _ : state) {
        for (const NFilepath& path : paths) {
            std::shared_ptr<NStream> stream = loader.load_stream(path, kLocationData);
            // The size must match what Workspace wrote, so a store file that came back short fails
            // the run too; the contents are not compared.
            if (!stream || stream->GetData().size() != kStoreFileSize) state.SkipWithError("store file missing");
            benchmark::DoNotOptimize(stream);
        }
    }
    state.SetBytesProcessed(state.iterations() * kStoreFiles * static_cast<std::int64_t>(kStoreFileSize));
}
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond);
