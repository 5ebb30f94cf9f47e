// Runs a fuzz target without libFuzzer: every file named on the command line, or found
// in a folder named there, goes through LLVMFuzzerTestOneInput, and so does a fixed set
// of damaged copies of it (cut short, bytes flipped, overwritten, dropped, repeated).
// ctest runs this with whatever compiler builds the tree, under its sanitizers; real
// fuzzing, guided by coverage, is run-side-fuzz.sh's and runs by hand.
//
// usage: <target>-replay [--variants N] path...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// xorshift64*: the same variants on every machine and every run.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

void damage(Bytes& bytes, Random& random)
{
    static const uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    const size_t size = bytes.size();
    switch (random.below(6)) {
    case 0: // cut short
        bytes.resize(random.below(size + 1));
        break;
    case 1: // one bit flipped
        if (size)
            bytes[random.below(size)] ^= static_cast<uint8_t>(1u << random.below(8));
        break;
    case 2: // a few bytes set to values parsers treat specially
        for (size_t i = 0, n = 1 + random.below(4); i < n && size; ++i)
            bytes[random.below(size)] = kEdges[random.below(sizeof kEdges)];
        break;
    case 3: { // a range dropped
        const size_t at = random.below(size + 1);
        const size_t n = std::min(size - at, 1 + random.below(16));
        bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + n));
        break;
    }
    case 4: { // a range repeated in place
        const size_t at = random.below(size + 1);
        const size_t n = std::min(size - at, 1 + random.below(64));
        const Bytes copy(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + n));
        bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), copy.begin(), copy.end());
        break;
    }
    default: // random bytes written over a stretch
        for (size_t i = random.below(size + 1), n = 1 + random.below(8); n && i < size; ++i, --n)
            bytes[i] = static_cast<uint8_t>(random.next());
        break;
    }
}

bool readFile(const std::filesystem::path& path, Bytes& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// libFuzzer never hands a target a null pointer, not even for no bytes.
void run(const Bytes& input)
{
    static const uint8_t kNothing = 0;
    LLVMFuzzerTestOneInput(input.empty() ? &kNothing : input.data(), input.size());
}

} // namespace

int main(int argc, char** argv)
{
    long variants = 32;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--variants") == 0 && i + 1 < argc) {
            variants = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
                if (entry.is_regular_file(error))
                    files.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(path, error)) {
            files.push_back(path);
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    // Directory order differs between file systems; the variants follow the sorted list.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 2;
    }

    size_t runs = 0;
    for (size_t index = 0; index < files.size(); ++index) {
        Bytes seed;
        if (!readFile(files[index], seed)) {
            std::fprintf(stderr, "replay: cannot read %s\n", files[index].c_str());
            return 2;
        }
        run(seed);
        ++runs;
        Random random(index + 1);
        for (long v = 0; v < variants; ++v) {
            Bytes input = seed;
            for (size_t n = 1 + random.below(3); n; --n)
                damage(input, random);
            run(input);
            ++runs;
        }
    }
    std::printf("replay: %zu inputs from %zu files\n", runs, files.size());
    return 0;
}
