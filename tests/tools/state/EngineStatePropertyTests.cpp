// The engine's state as a host sees it, through castineOpcode alone on the staged
// quorvella Daskell product: a damaged chunk, accepted or refused, must leave
// nothing behind that a later load of the good chunk does not put back exactly.
#include "RealEngineStage.h"

#include <BoundaryRecords.h>

#include <TestEnv.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

Bytes inflateDocument(const Bytes& chunk)
{
    if (chunk.size() < 8)
        return {};
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= uint32_t(uint8_t(chunk[4 + i])) << (8 * i);
    Bytes text(length, '\0');
    uLongf produced = length;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &produced,
                   reinterpret_cast<const Bytef*>(chunk.data() + 8), uLong(chunk.size() - 8)) != Z_OK)
        return {};
    text.resize(produced);
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// A chunk around a text as the engine writes one: the length counts the NUL.
Bytes chunkOf(const Bytes& text)
{
    const uLong n = uLong(text.size() + 1);
    Bytes packed(compressBound(n), '\0');
    uLongf size = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.c_str()), n);
    Bytes chunk = "CEXK";
    for (int i = 0; i < 4; ++i)
        chunk += char(uint8_t(n >> (8 * i)));
    return chunk + packed.substr(0, size);
}

// Seeded damage of a session document: bytes changed, ranges cut or repeated, and
// custom-data keys and block types altered where the document names them.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : m_random(seed) {}

    Bytes document(Bytes text)
    {
        const int edits = 1 + int(below(3));
        for (int i = 0; i < edits && !text.empty(); ++i) {
            switch (below(6)) {
            case 0:
                text[below(text.size())] = char(below(256));
                break;
            case 1: {
                const size_t at = below(text.size());
                text.erase(at, 1 + below(std::min<size_t>(64, text.size() - at)));
                break;
            }
            case 2: {
                const size_t at = below(text.size());
                const Bytes piece = text.substr(at, 1 + below(256));
                text.insert(at, piece);
                break;
            }
            case 3:
                alterAttribute(text, "name=\"", keyDamage());
                break;
            case 4:
                alterAttribute(text, "htype=\"", typeDamage());
                break;
            default:
                text[below(text.size())] = "<>/=\"| 0A"[below(9)];
                break;
            }
        }
        return text;
    }

    // A few chunks damaged after packing: header, stream and length.
    Bytes chunk(Bytes chunk)
    {
        if (chunk.size() > 8)
            chunk[below(chunk.size())] = char(below(256));
        return chunk;
    }

    size_t below(size_t n) { return n ? size_t(m_random() % n) : 0; }

private:
    Bytes keyDamage()
    {
        static const char* const keys[] = {
            "com.Tessiv.Emulator.OPLL|0|575Ai12|0|575A|00", "com.Tessiv.Emulator.OPLL|0|575A|00|7|9",
            "com.Tessiv.Emulator.OPLL|0|57|00",             "com.Tessiv.Emulator.OPLL|0|GGGG|00",
            "|0|575A|00",                                   "com.Tessiv.Emulator.OPLL|0|575A|100",
            "com.Tessiv.Emulator.OPLL|4294967296|575A|00",  "com.Tessiv.Emulator.OPLL|0|0005|00",
            "com.Tessiv.Emulator.OPLL|1|575A|00",           "com.Tessiv.Emulator.OPLL|0|575A|07",
            "com.Tessiv.Emulator.OPLL",                     "Stray|0|30D3|00",
        };
        return keys[below(std::size(keys))];
    }
    Bytes typeDamage()
    {
        static const char* const types[] = {"0005", "575A", "30D3", "C665", "7E87", "BA73", "8B17", "F113", "GGGG", ""};
        return types[below(std::size(types))];
    }
    // Replaces the value of one attribute occurrence with the given text.
    void alterAttribute(Bytes& text, const char* attribute, const Bytes& value)
    {
        std::vector<size_t> at;
        for (size_t p = text.find(attribute); p != Bytes::npos; p = text.find(attribute, p + 1))
            at.push_back(p + std::strlen(attribute));
        if (at.empty())
            return;
        const size_t start = at[below(at.size())];
        const size_t end = text.find('"', start);
        if (end != Bytes::npos)
            text.replace(start, end - start, value);
    }

    std::mt19937 m_random;
};

long envNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 0) : fallback;
}

class EngineStateProperty : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tessiv::test::realEngineStage().empty())
            GTEST_SKIP() << "no staged engine in this build";
        unsetenv("DISPLAY");
        m_product = tessiv::test::stageRealEngine("User");
        ASSERT_FALSE(m_product.empty());
        tessiv::test::EngineStartLeaksIgnored ignored;
        const std::string library = tessiv::test::realEngineStage() + "/libCastine.so";
        m_library = dlopen(library.c_str(), RTLD_NOW);
        ASSERT_NE(m_library, nullptr) << dlerror();
        m_op = reinterpret_cast<CastineOpcodeFn>(dlsym(m_library, "castineOpcode"));
        ASSERT_NE(m_op, nullptr);
        EngineOpenRecord record;
        record.hostKind = kHostClap;
        record.productPath = m_product.c_str();
        ASSERT_EQ(op(KSE_ENGINE_CREATE, &record, &m_engine), 0);
        ASSERT_NE(m_engine, nullptr);
        ASSERT_EQ(op(KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, 48000, 0.0f, 512), 0);
    }
    void TearDown() override
    {
        if (m_engine)
            op(KSE_ENGINE_DESTROY);
        // The library stays loaded: it keeps process-wide services until the end.
    }

    int32_t op(int32_t code, void* ptr = nullptr, void* ptrB = nullptr, intptr_t value = 0, int32_t index = 0,
               float opt = 0.0f, int32_t extra1 = 0)
    {
        return m_op(m_engine, code, ptr, ptrB, value, index, opt, extra1, 0);
    }
    Bytes save()
    {
        const void* data = nullptr;
        int32_t size = 0;
        if (op(KSE_ENGINE_CHUNK_SAVE, &data, &size) != 0 || !data || size <= 0)
            return {};
        return Bytes(static_cast<const char*>(data), size_t(size));
    }
    int32_t load(Bytes chunk) { return op(KSE_ENGINE_CHUNK_LOAD, chunk.data(), nullptr, 0, int32_t(chunk.size())); }

    std::string m_product;
    void* m_library = nullptr;
    CastineOpcodeFn m_op = nullptr;
    void* m_engine = nullptr;
};

TEST_F(EngineStateProperty, DamagedChunksLeaveNothingBehind)
{
    // Every mutation costs a program load or two, a third of a second under the
    // sanitizers: CI runs the count the build sets, STATE_PROPERTY_COUNT=2000 (and
    // STATE_PROPERTY_SEED) the full run by hand.
    const uint32_t kSeed = uint32_t(envNumber("STATE_PROPERTY_SEED", 11));
    const int kMutations = int(envNumber("STATE_PROPERTY_COUNT", STATE_PROPERTY_DEFAULT_COUNT));
    const Bytes original = save();
    ASSERT_FALSE(original.empty());
    const Bytes document = inflateDocument(original);
    ASSERT_NE(document.find("<Target name="), Bytes::npos) << "the saved session holds custom data";
    ASSERT_EQ(load(original), 0);
    ASSERT_EQ(save(), original) << "the good chunk restores itself";

    Mutator mutator(kSeed);
    int accepted = 0, refused = 0, lingering = 0, changedByRefusal = 0;
    for (int i = 0; i < kMutations; ++i) {
        const Bytes damaged = mutator.below(10) == 0 ? mutator.chunk(original) : chunkOf(mutator.document(document));
        const Bytes before = save();
        if (load(damaged) == 0) {
            ++accepted;
        } else {
            ++refused;
            if (save() != before && ++changedByRefusal <= 3)
                ADD_FAILURE() << "mutation " << i << " was refused but changed the state:\n"
                              << inflateDocument(damaged);
        }
        ASSERT_EQ(load(original), 0) << "mutation " << i;
        const Bytes restored = save();
        if (restored != original && ++lingering <= 3)
            ADD_FAILURE() << "mutation " << i << " outlived the good chunk; damaged document:\n"
                          << inflateDocument(damaged) << "\nrestored:\n" << inflateDocument(restored);
    }
    std::printf("seed %u: %d mutations, %d accepted, %d refused, %d left state behind, %d refusals changed state\n",
                kSeed, kMutations, accepted, refused, lingering, changedByRefusal);
    EXPECT_EQ(lingering, 0);
    EXPECT_EQ(changedByRefusal, 0);
}

// Saved by the build before keys were read strictly and loads started blocks over.
TEST_F(EngineStateProperty, EarlierChunkRestoresByteForByte)
{
    const Bytes chunk = tessiv::test::readWholeFile(tessiv::test::fixturePath("state/chunks/daskell-user.castine"));
    ASSERT_FALSE(chunk.empty());
    ASSERT_EQ(load(chunk), 0);
    EXPECT_EQ(save(), chunk);
}

// Whole state files as a user hands them over on a command line or from a dialog:
// each is refused, and the engine keeps the state it had, byte for byte, rather
// than falling back to its defaults.
TEST_F(EngineStateProperty, DamagedStateFilesAreRefusedUnchanged)
{
    Bytes document = inflateDocument(save());
    const size_t poly = document.find(" poly=\"9\"");
    ASSERT_NE(poly, Bytes::npos);
    document.replace(poly, 10, " poly=\"5\"");
    const Bytes tuned = chunkOf(document);
    ASSERT_EQ(load(tuned), 0);
    const Bytes before = save();
    ASSERT_NE(inflateDocument(before).find(" poly=\"5\""), Bytes::npos) << "the state to keep is not the default";

    std::mt19937 random(7);
    Bytes noise(4096, '\0');
    for (char& c : noise)
        c = char(random());
    Bytes flipped = before;
    flipped[flipped.size() / 2] = char(~flipped[flipped.size() / 2]);
    Bytes longer = before;
    longer[4] = char(uint8_t(longer[4]) + 1);
    Bytes magic = before;
    magic[0] = 'X';
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"4 KiB of noise", noise},
        {"text", "not a chunk the engine takes"},
        {"cut in half", before.substr(0, before.size() / 2)},
        {"cut by one byte", before.substr(0, before.size() - 1)},
        {"header only", before.substr(0, 8)},
        {"a flipped stream byte", flipped},
        {"a length one too long", longer},
        {"a foreign magic", magic},
        {"a foreign document", chunkOf("<Project><Track name=\"x\"/></Project>")},
        {"half a document", chunkOf(document.substr(0, document.size() / 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(load(c.file), 0);
        EXPECT_EQ(save(), before);
    }
}

} // namespace
