// PresetManager::init over 10,000 generated preset files: factory, one product
// folder named by the system configuration, and the user folder, a tenth of it in
// the common folder whose files are sniffed for their product id. init holds the
// catalogue's mutex on the thread that creates the first engine, so its time is
// start-up latency.
//
// "cold" evicts the files' contents from the page cache before each run (the
// directory cache stays: dropping it needs root); "warm" runs on cached files.
#include <PresetManager.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFactoryFiles = 4000;
constexpr int kProductFiles = 1000;
constexpr int kUserFiles = 4000;
constexpr int kCommonFiles = 1000;
constexpr int kGroups = 40;

void writePresetText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Tree {
    fs::path root;
    std::vector<std::string> files;
    ~Tree()
    {
        std::error_code ignored;
        if (!root.empty())
            fs::remove_all(root, ignored);
    }
};

const char* kExtensions[] = {".castine", ".castinex", ".castinep"};

// Generated once per process.
const Tree* tree()
{
    static Tree generated;
    static const bool ready = [] {
        char pattern[] = "/tmp/castine-preset-bench.XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        generated.root = pattern;
        const fs::path root = generated.root;
        auto add = [&](const fs::path& path, const std::string& text) {
            writePresetText(path, text);
            generated.files.push_back(path.string());
        };
        const std::string body = "<Preset productID=\"1234\"><Target name=\"Root\" type=\"Root\"/></Preset>\n";
        for (int i = 0; i < kFactoryFiles; ++i)
            add(root / "system/Presets" / ("Group " + std::to_string(i % kGroups))
                    / ("Preset " + std::to_string(i) + kExtensions[i % 3]),
                body);
        writePresetText(root / "system/.config", R"({"Products":{"1234":{"vendor":"Acme","product":"Synth"}}})");
        writePresetText(root / "system/Acme/Synth/.config",
                        R"({"preset_dir":")" + (root / "synth/Presets").string() + "\"}");
        for (int i = 0; i < kProductFiles; ++i)
            add(root / "synth/Presets" / ("Group " + std::to_string(i % kGroups))
                    / ("Product " + std::to_string(i) + ".castinep"),
                body);
        const fs::path user = root / "home/.config/Tessiv/Castine/Presets";
        for (int i = 0; i < kUserFiles; ++i)
            add(user / ("Mine " + std::to_string(i % kGroups)) / ("Deeper " + std::to_string(i % 3))
                    / ("User " + std::to_string(i) + kExtensions[i % 3]),
                body);
        for (int i = 0; i < kCommonFiles; ++i)
            add(user / "com.Tessiv.Castine" / ("Shared " + std::to_string(i) + kExtensions[i % 3]), body);
        return true;
    }();
    return ready ? &generated : nullptr;
}

// Points HOME and the system folder at the tree for the life of the object,
// restoring what other benchmarks of this program set.
class Environment {
public:
    explicit Environment(const fs::path& root)
    {
        for (const char* name : {"HOME", "TESSIV_SYSTEM_ROOT"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("TESSIV_SYSTEM_ROOT", (root / "system").c_str(), 1);
    }
    ~Environment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

void evictContents(const std::vector<std::string>& files)
{
    for (const std::string& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void preset_catalogue(benchmark::State& state, bool cold)
{
    const Tree* files = tree();
    if (!files) {
        state.SkipWithError("cannot generate the preset tree");
        return;
    }
    Environment environment(files->root);
    int64_t entries = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            evictContents(files->files);
            state.ResumeTiming();
        }
        tessiv::PresetManager presets;
        presets.init();
        entries = presets.entryCount;
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}

BENCHMARK_CAPTURE(preset_catalogue, cold, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(preset_catalogue, warm, false)->Unit(benchmark::kMillisecond);

} // namespace
