// The component state: the own layout round trip, the VST 2-era layouts, and the
// streams that must be refused before anything is read or allocated.
#include "Vst3Fixture.h"

#include <cstring>

#ifdef __SANITIZE_ADDRESS__
// From the sanitizer runtime: sees every allocation of the process, the module's too.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace vst3host {
namespace {

using namespace Steinberg::Vst;

// Copies by size, not up to a zero byte, because the headers and words in a state are full of
// zeros. It reads the stream's buffer directly, so the cursor position doesn't matter.
std::string streamBytes(MemoryStream* stream)
{
    return std::string(stream->getData(), static_cast<size_t>(stream->getSize()));
}

// The caller owns the returned reference and must release it. Empty input skips the write and
// gives a stream of size 0.
MemoryStream* streamOf(const std::string& bytes)
{
    auto* stream = new MemoryStream;
    int32 written = 0;
    if (!bytes.empty())
        stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    // Writing leaves the cursor at the end, so without the rewind a reader would find nothing left
    // to read.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

// A failing getState is recorded as a test failure but doesn't stop the test; the bytes written so
// far are still returned.
std::string getState(Instance& instance)
{
    auto* stream = new MemoryStream;
    EXPECT_EQ(instance.component->getState(stream), kResultOk);
    std::string bytes = streamBytes(stream);
    stream->release();
    return bytes;
}

// Hands back the component's own result instead of checking it, so that callers can expect a
// refusal as well as a success.
tresult setState(Instance& instance, const std::string& bytes)
{
    MemoryStream* stream = streamOf(bytes);
    const tresult result = instance.component->setState(stream);
    stream->release();
    return result;
}

// Each char keeps the low eight bits of its shift: le32(168) gives the bytes A8 00 00 00,
// be32(168) gives 00 00 00 A8.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A wrapper header (176 bytes) with the bypass word and bank format version given.
std::string wrapperHeader(const std::string& bypassWord, uint32_t version)
{
    // Every replace below swaps four bytes for four, so the size stays 176 and a chunk appended to
    // the header starts at offset 176.
    std::string h(176, '\0');
    h.replace(0, 4, "VstW");
    h.replace(12, 4, bypassWord);
    h.replace(16, 4, "CcnK");
    h.replace(28, 4, be32(version));
    return h;
}

// The length sits in the last four bytes, 156 to 159, so the chunk it counts follows directly.
std::string bankHeader(uint32_t length)
{
    std::string h(160, '\0');
    h.replace(0, 4, "CcnK");
    h.replace(156, 4, be32(length));
    return h;
}

#ifdef __SANITIZE_ADDRESS__
// Global because the hooks are plain functions that receive no context, and atomic because
// allocations may come from several threads.
std::atomic<size_t> g_largest{0};
void onMalloc(const volatile void*, size_t size)
{
    size_t seen = g_largest.load();
    // A failed exchange reloads seen with the current value, so the loop ends once size is stored
    // or a size at least as large is already there.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
}
void onFree(const volatile void*) {}
#endif

class vst3_state : public Vst3Test {
protected:
    // The fake engine's chunk, as the own layout carries it.
    std::string engineChunk(Instance& instance)
    {
        // The first 8 bytes are the bypass word and the chunk length. A state with nothing after
        // them gives an empty chunk, which the caller has to check for.
        const std::string own = getState(instance);
        return own.size() > 8 ? own.substr(8) : std::string();
    }
};

TEST_F(vst3_state, OwnLayoutRoundTripsByteExact)
{
    Instance& first = makeInstance();
    Block block(16);
    // Parameter 9000 is the bypass; setting it to 1.0 is what makes the first saved word 1 below.
    block.changes->add(9000, 0, 1.0);
    audio.run([&] { first.processor->process(block.data); });
    const std::string saved = getState(first);
    ASSERT_GT(saved.size(), 8u);
    EXPECT_EQ(saved.substr(0, 4), le32(1));
    EXPECT_EQ(saved.substr(4, 4), le32(static_cast<uint32_t>(saved.size() - 8)));

    Instance& second = makeInstance();
    fake->clearLog();
    ASSERT_EQ(setState(second, saved), kResultOk);
    EXPECT_TRUE(hasLine(*fake, "19 length=" + std::to_string(saved.size() - 8) + " accepted"));
    EXPECT_EQ(getState(second), saved);
}

TEST_F(vst3_state, ReadsEveryLayoutAndRefusesBadStreams)
{
    Instance& source = makeInstance();
    const std::string chunk = engineChunk(source);
    ASSERT_FALSE(chunk.empty());
    const std::string n = std::to_string(chunk.size());

    struct Case {
        const char* what;
        std::string bytes;
        tresult result;
        const char* engineLine; // the chunk load the engine saw; "" for none
        int bypassAfter;        // -1: unchanged from the bypassed start, as every refused state leaves it
    };
    // Lengths are chosen to separate the refusals. In the 176-byte case 168 is 176 minus 8, so the
    // length fits and the refusal comes from the engine. With version 0 the header is read as the
    // own layout, where bytes 4 to 7 are a chunk length of 0, and the engine is never asked. The
    // truncated case needs a chunk longer than 100 bytes.
    const std::vector<Case> cases = {
        {"wrapper layout", wrapperHeader(le32(1), 1) + chunk, kResultOk, "accepted", 1},
        {"wrapper layout, big-endian bypass 1", wrapperHeader(be32(1), 1) + chunk, kResultOk, "accepted", 1},
        {"wrapper layout, bypass 0", wrapperHeader(le32(0), 1) + chunk, kResultOk, "accepted", 0},
        {"bank layout", bankHeader(static_cast<uint32_t>(chunk.size())) + chunk, kResultOk, "accepted", -1},
        {"own layout", le32(0) + le32(static_cast<uint32_t>(chunk.size())) + chunk, kResultOk, "accepted", 0},
        // 176 bytes are never the wrapper layout: read as the own layout, "VstW" is
        // the bypass word and the next word the chunk length.
        {"176-byte VstW", "VstW" + le32(168) + wrapperHeader(le32(0), 1).substr(8), kResultFalse, "refused", -1},
        {"wrapper with version 0 falls back", wrapperHeader(le32(1), 0) + chunk, kResultFalse, "", -1},
        {"own layout, length 0", le32(1) + le32(0), kResultFalse, "", -1},
        {"length beyond the stream", le32(0) + le32(0xFFFFFFF0u) + std::string(12, 'x'), kResultFalse, "", -1},
        {"bank length beyond the stream", bankHeader(0x7FFFFFF0u) + chunk, kResultFalse, "", -1},
        {"empty", "", kResultFalse, "", -1},
        {"chunk the engine refuses", le32(0) + le32(64) + std::string(64, 'r'), kResultFalse, "refused", -1},
        {"truncated chunk", le32(0) + le32(static_cast<uint32_t>(chunk.size())) + chunk.substr(0, 100), kResultFalse,
         "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance& target = makeInstance();
        // Starts each case on a fresh instance with bypass 1, so a layout that clears the bypass
        // shows up as a change to 0.
        ASSERT_EQ(setState(target, le32(1) + le32(static_cast<uint32_t>(chunk.size())) + chunk), kResultOk);
        const std::string before = getState(target);
        // The starting state was itself a chunk load, and its line must not be counted with those
        // of the case.
        fake->clearLog();
#ifdef __SANITIZE_ADDRESS__
        g_largest = 0;
        __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
#endif
        EXPECT_EQ(setState(target, c.bytes), c.result);
#ifdef __SANITIZE_ADDRESS__
        __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
        // The limit is 1 MiB. A buffer sized by a claimed length such as 0xFFFFFFF0, with only 12
        // bytes behind it, would far exceed it.
        EXPECT_LT(g_largest.load(), size_t(1) << 20);
#endif
        const std::vector<std::string> loads = fake->lines("19 ");
        if (std::string(c.engineLine).empty()) {
            // The message is evaluated only when the expectation fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(loads.empty()) << loads.front();
        } else {
            ASSERT_EQ(loads.size(), 1u);
            EXPECT_NE(loads[0].find(c.engineLine), std::string::npos) << loads[0];
        }
        const std::string after = getState(target);
        // A bypassAfter of -1 expects the starting word 1; 0 and 1 are expected as they are.
        EXPECT_EQ(after.substr(0, 4), le32(c.bypassAfter < 0 ? 1 : c.bypassAfter));
        if (c.result != kResultOk) {
            // Compares from offset 4, as the bypass word has just been checked: the length and the
            // whole chunk must be unchanged.
            EXPECT_EQ(after.substr(4), before.substr(4)) << "the engine's state changed";
        }
    }
}

TEST_F(vst3_state, ControllerTakesTheBypassOfEachLayout)
{
    Instance& instance = makeInstance();
    // Filler is enough here, since only the bypass the controller takes from the headers is
    // checked.
    const std::string chunk(300, 'c');
    struct Case {
        const char* what;
        std::string bytes;
        double bypass;
    };
    // One controller takes all the cases in turn, so the 1.0 of one case must be replaced by the
    // 0.0 of the next. "VstW" is itself a nonzero first word, so reading it as the bypass would
    // fail the fourth case. The short stream holds two bytes, less than one word, and gives the
    // explicit size because its literal contains a zero byte.
    const std::vector<Case> cases = {
        {"own, bypassed", le32(1) + le32(300) + chunk, 1.0},
        {"own, not bypassed", le32(0) + le32(300) + chunk, 0.0},
        {"wrapper word 12", wrapperHeader(le32(1), 1) + chunk, 1.0},
        {"wrapper word 12 clear, first word set", wrapperHeader(le32(0), 1).replace(0, 4, "VstW") + chunk, 0.0},
        {"short stream", std::string("\x01\x00", 2), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream* stream = streamOf(c.bytes);
        EXPECT_EQ(instance.controller->setComponentState(stream), kResultOk);
        stream->release();
        EXPECT_EQ(instance.controller->getParamNormalized(9000), c.bypass);
    }
    // Unlike a stream that is too short, which is accepted as not bypassed, a null stream is
    // refused.
    EXPECT_EQ(instance.controller->setComponentState(nullptr), kResultFalse);
}

} // namespace
} // namespace vst3host
