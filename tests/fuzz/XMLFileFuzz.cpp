// The markup reader over arbitrary bytes, with a small and a normal token buffer;
// every reported text must fit the buffer.
#include <TVK/VirtualFile.h>
#include <TVK/XMLFile.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class Checker : public tessiv::XMLVisitor {
public:
    // One byte of the buffer is kept for the terminating zero, so a buffer of 4 allows texts of at
    // most 3 characters. A size of 0 would wrap around to a huge limit and switch the checks off.
    explicit Checker(std::size_t bufferSize) : m_limit(bufferSize - 1) {}
    bool onInstruction(const char* text) override { return fits(text); }
    bool onOpenTag(const char* name) override { return fits(name); }
    bool onCloseTag(const char* name) override { return fits(name); }
    bool onEmptyTag(const char* name) override { return fits(name); }
    bool onElement(const tessiv::XMLAttributes& attributes) override
    {
        // Name and value are counted together plus one more byte: with a limit of 3, a one-letter
        // name with a one-letter value passes, and one letter more on either side aborts.
        for (const auto& [name, value] : attributes)
            if (name.size() + value.size() + 1 > m_limit)
                std::abort();
        return true;
    }
    bool onText(const char* text) override { return fits(text); }
    bool onError(const char*, std::uint64_t) override { return true; }

private:
    bool fits(const char* text) const
    {
        if (std::strlen(text) > m_limit)
            std::abort();
        return true;
    }
    std::size_t m_limit;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // File and reader are built anew for each size, so the second pass also starts at the first
    // byte.
    for (std::size_t bufferSize : {4, 256}) {
        tessiv::VirtualRAMFile file(data, size);
        tessiv::XMLFile reader;
        Checker checker(bufferSize);
        if (reader.open(&file))
            reader.parseMarkup(&checker, bufferSize);
    }
    return 0;
}
