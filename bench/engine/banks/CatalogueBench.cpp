// The catalogue over 20 registered banks of 5,000 programs each: construction
// time, and microseconds per program resolution. The install root is generated in
// a temporary folder the first time a benchmark needs it.
#include <BankManager.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kBanks = 20;
constexpr int kPrograms = 5000;
// Bank ids run from 1100 to 1119, one for each of the kBanks products.
constexpr int kFirstId = 1100;

void writeText(const fs::path& path, const std::string& text)
{
    // Throws if the folders cannot be made. The temporary stream below closes at the end of its
    // statement, so the file is complete on return.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Used both when writing the banks and when requesting programs; the two have to agree or nothing
// resolves.
std::string programName(int index) { return "Program " + std::to_string(index); }

// Removes the generated root when the program ends.
struct RootFolder {
    fs::path path;
    ~RootFolder()
    {
        std::error_code ignored;
        // The path stays empty when no temporary folder was made, and then nothing is removed. The
        // error_code form keeps remove_all from throwing out of the destructor.
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
};

// Points the system folder and HOME at a generated install root (once).
bool prepareRoot()
{
    static RootFolder folder;
    // Runs once and keeps its result, so a failed mkdtemp is not tried again. Both benchmarks call
    // this before BankManager::instance(), so the variables are set by the time the catalogue is
    // built.
    static const bool ready = [] {
        char pattern[] = "/tmp/castine-catalogue-bench.XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        folder.path = pattern;
        const fs::path root = pattern;
        setenv("TESSIV_SYSTEM_ROOT", root.c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        std::string products = "{\"Products\":{";
        for (int b = 0; b < kBanks; ++b) {
            const int id = kFirstId + b;
            const std::string product = "P" + std::to_string(b);
            // The comma goes before every entry but the first. The inner parentheses build a
            // std::string first, because two character pointers cannot be added.
            products += (b ? "," : "") + ("\"" + std::to_string(id) + "\":{\"vendor\":\"Bench\",\"product\":\"" +
                                          product + "\"}");
            // The bank's own folder; it hides the static RootFolder of the same name inside this
            // loop.
            const fs::path folder = root / "banks" / product;
            writeText(root / "Bench" / product / ".config",
                      "{\"Banks\":{\"one\":{\"bank_path\":\"" + (folder / "bank.xml").string() + "\"}}}");
            writeText(folder / "s" / "p.sfz", "<region> sample=*sine\n");
            std::string bank = "<Bank id=\"" + std::to_string(id) + "\" version=\"2\" vendor=\"Bench\" product=\"" +
                               product + "\">\n";
            // Versions alternate: even programs get 1 and odd ones 2, so Program 0 has version 1
            // and Program 1 version 2.
            for (int p = 0; p < kPrograms; ++p)
                bank += "<Program name=\"" + programName(p) + "\" version=\"" + std::to_string(1 + p % 2) +
                        "\"><Element id=\"0\" path=\"*Input\"/><Element id=\"1\" path=\"s/p.sfz\"/>"
                        "<Element id=\"2\" path=\"*Output\"/><Link source=\"0\" source_pin=\"m0\" "
                        "destination=\"1\" destination_pin=\"m0\"/></Program>\n";
            writeText(folder / "bank.xml", bank + "</Bank>\n");
        }
        writeText(root / ".config", products + "}}");
        return true;
    }();
    return ready;
}

void BM_BuildCatalogue(benchmark::State& state)
{
    if (!prepareRoot()) {
        state.SkipWithError("no install root");
        return;
    }
    int64_t banks = 0;
    for (auto _ : state) {
        tessiv::Vexa::BankManager* catalogue = tessiv::Vexa::BankManager::instance();
        banks = catalogue ? catalogue->getBankCount() : 0;
        state.PauseTiming();
        // Without destroy the next instance() would return the existing catalogue and measure
        // nothing. It runs with the timer paused, so only construction counts.
        tessiv::Vexa::BankManager::destroy();
        state.ResumeTiming();
    }
    state.counters["banks"] = static_cast<double>(banks);
}
// A fixed count, because each iteration goes through 20 banks of 5,000 programs, 100,000 in all.
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GetProgramWrapper(benchmark::State& state)
{
    if (!prepareRoot()) {
        state.SkipWithError("no install root");
        return;
    }
    // Built before the clock starts, so construction is not part of the request time.
    tessiv::Vexa::BankManager* catalogue = tessiv::Vexa::BankManager::instance();
    int index = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tessiv::Vexa::ProgramWrapper wrapper;
        // An index of 7919 asks for Program 2919 in bank 1119. The version asked for is 2
        // throughout, also for the even programs written as version 1.
        const tessiv::Vexa::ProgramRequest request{programName(index % kPrograms), kFirstId + index % kBanks, 2};
        if (!catalogue->getProgramWrapper(request, wrapper)) {
            state.SkipWithError("a program did not resolve");
            break;
        }
        benchmark::DoNotOptimize(wrapper.program.elements.size());
        // 7919 is prime and shares no factor with 5,000, so all program numbers come up once
        // before one repeats, in scattered order. As 20 divides 5,000, a given program number is
        // paired with the same bank each time.
        index += 7919;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["us_per_request"] = seconds / static_cast<double>(state.iterations()) * 1e6;
    // Leaves no catalogue behind for a benchmark that wants to build its own.
    tessiv::Vexa::BankManager::destroy();
}
BENCHMARK(BM_GetProgramWrapper)->Unit(benchmark::kMicrosecond);

} // namespace
