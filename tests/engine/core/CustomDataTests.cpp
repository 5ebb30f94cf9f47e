// Custom-data blocks: key text, the element form, the provider's exchange between
// clients and views, and documents that try to push a block past its bounds.
#include "CustomData.h"
#include "View.h"

#include <SerialTarget.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tessiv::Vexa;
using tessiv::test::LogCapture;

namespace {

// The block member is left as the key's constructor sets it, because a key built here only names a
// block. The number is taken as int64_t, so the limits of the 32-bit range can be written without
// narrowing at the call.
CustomDataKey makeKey(const std::string& name, int64_t number, int32_t type, int64_t index)
{
    CustomDataKey key;
    key.name = name;
    key.number = number;
    key.type = type;
    key.index = index;
    return key;
}

// Stream printing drops line breaks and indentation, so the result can be compared with a literal
// on one line. A change to the printer mode would break the WrittenForms expectations even with
// the same attributes.
std::string printed(const TiXmlElement& element)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.CStr();
}

// A block as the preset target reader allocates one, read from element text.
struct ReadBlock {
    // The body runs after raw has been filled, so block() already points into storage of its final
    // size. That size must not change later, since pointers returned by block() would dangle if
    // the vector reallocated.
    explicit ReadBlock(size_t bytes = kCustomDataSize) : raw(bytes, 0) { clearCustomData(block()); }
    std::vector<uint8_t> raw;
    CustomData* block() { return reinterpret_cast<CustomData*>(raw.data()); }
    // The offset counts payload bytes, not bytes from the start of the block. The file-reference
    // test reads at 512, which is where the resolved path of such a block begins, behind the path
    // as the document gave it.
    const char* text(size_t offset = 0) { return reinterpret_cast<const char*>(block()->payload() + offset); }
    bool read(const std::string& xml)
    {
        TiXmlDocument document;
        document.Parse(xml.c_str());
        // The whole allocation, header included, is passed as the bound for the read. The document
        // lives only for this call, so nothing read from it may be kept by pointer.
        return fromXML(block(), document.RootElement(), raw.size());
    }
};

TEST(custom_data_key, TextAndParseTable)
{
    struct Case {
        CustomDataKey key;
        const char* text;
    };
    // Type is written as at least four upper-case hexadecimal digits and index as two decimal
    // digits, both padded with zeros: 0x12 becomes "0012" and 3 becomes "03", while index 12 stays
    // "12". The number is plain decimal and may be negative. Each text must also parse back to an
    // equal key.
    const Case cases[] = {
        {makeKey("osc", 1, 0x7E87, 3), "osc|1|7E87|03"},
        {makeKey("wave", -2, 0xF113, 12), "wave|-2|F113|12"},
        {makeKey("lfo", 0, 0x12, 0), "lfo|0|0012|00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.text(), c.text);
        CustomDataKey parsed;
        EXPECT_TRUE(parsed.parse(c.text));
        EXPECT_EQ(parsed, c.key) << c.text;
    }
    // Type 0 or no name: no text.
    EXPECT_EQ(makeKey("osc", 1, 0, 3).text(), "");
    EXPECT_EQ(makeKey("", 1, 0x7E87, 3).text(), "");
}

// A normal block as a document gives it to a slot: typed, sized, to be saved.
std::vector<uint8_t> savedBlock(int32_t type, int32_t size)
{
    std::vector<uint8_t> raw(kCustomDataSize, 0);
    auto* block = reinterpret_cast<CustomData*>(raw.data());
    clearCustomData(block);
    block->type = type;
    // Size counts the 32-byte header as well, so a block of size 40 holds 8 payload bytes and one
    // of size 34 holds 2.
    block->size = size;
    block->flags = CDToBeSaved;
    return raw;
}

TEST(custom_data_key, PlainNameKeepsTheCallersType)
{
    // All four fields start with values that differ from the defaults, which shows what a text
    // without bars touches: the name is replaced, number and index go back to 0, and only the type
    // survives.
    CustomDataKey key = makeKey("old", 5, 0x7E87, 9);
    EXPECT_TRUE(key.parse("osc"));
    EXPECT_EQ(key, makeKey("osc", 0, 0x7E87, 0));
}

// A key half read would make a block that every later save carries along.
TEST(custom_data_key, MalformedKeysAreRefusedAndMakeNoBlock)
{
    // The large numbers are chosen by their edges. 4294967296 is 2 to the power of 32 and would
    // wrap to a harmless-looking 0 if cut to 32 bits; 2147483648 is the first value above the
    // signed 32-bit maximum.
    const char* const malformed[] = {
        "com.Tessiv.Emulator.OPLL|0|575Ai12|0|575A|00", // six fields
        "steps|0|575Ai12|00",                           // junk in the type
        "steps|0|57|00",                                // type not four digits
        "steps|0|GGGG|00",                              // not hexadecimal
        "|0|575A|00",                                   // empty name
        "steps|0|575A|100",                             // index beyond two digits
        "steps|0|575A|7",                               // index of one digit
        "steps|4294967296|575A|00",                     // number beyond 32 bits
        "steps|2147483648|575A|00",
        "steps|1x|575A|00",
        "steps||575A|00",
        "steps|0|575A",
        "",
    };
    // One provider serves all the texts, so a block made for any of them would still be there when
    // it is serialized after the loop.
    CustomDataProvider provider;
    // The block has the same type as the key the loop starts from, so a type mismatch cannot be
    // what keeps it out of the provider.
    std::vector<uint8_t> raw = savedBlock(0x575A, 40);
    const auto* source = reinterpret_cast<const CustomData*>(raw.data());
    for (const char* text : malformed) {
        // The key is filled beforehand so that a parse which fails halfway shows up: a refused
        // text must leave every field as it was, not only return false.
        CustomDataKey key = makeKey("kept", 3, 0x575A, 4);
        EXPECT_FALSE(key.parse(text)) << text;
        EXPECT_EQ(key, makeKey("kept", 3, 0x575A, 4)) << text;

        // As a slot restores a target.
        SerialTarget target(text, text);
        target.addCustomData(source);
        LogCapture log;
        const CustomData* block = nullptr;
        for (size_t i = 0; target.getCustomData(i, block, key); ++i)
            provider.setCustomData(block, key, true);
        // Exactly one error per text: a malformed name is reported, but not a second time further
        // along the restore.
        EXPECT_EQ(log.count("E:"), 1) << text << "\n" << log.text();
    }
    TiXmlElement out("Slot");
    provider.serialize(&out, false);
    EXPECT_EQ(out.FirstChild(), nullptr) << "no block was made";

    // The extremes that are still keys.
    CustomDataKey key;
    // Lower-case hexadecimal digits are accepted on reading, although text() writes upper case.
    // The number is the lowest signed 32-bit value and 99 the highest index that two digits can
    // hold.
    ASSERT_TRUE(key.parse("n|-2147483648|ffff|99"));
    EXPECT_EQ(key, makeKey("n", -2147483648LL, 0xFFFF, 99));
}

// The type is part of the key: a block of another type neither re-types the stored
// block nor lands beside it.
TEST(custom_data_key, ABlockOfAnotherTypeIsRefused)
{
    CustomDataProvider provider;
    const CustomDataKey key = makeKey("steps", 0, 0x575A, 0);
    std::vector<uint8_t> raw = savedBlock(0x575A, 34);
    auto* source = reinterpret_cast<CustomData*>(raw.data());
    source->payload()[0] = 0x11;
    provider.setCustomData(source, key, true);

    // Only the block's own type changes; the key still says 0x575A. The second load therefore
    // finds the stored entry and has to be refused as a whole, which the unchanged first payload
    // byte, 0x11, confirms.
    source->type = 0x0005;
    source->payload()[0] = 0x22;
    LogCapture log;
    provider.setCustomData(source, key, true);
    EXPECT_EQ(log.count("E:"), 1) << log.text();
    CustomData* stored = provider.getCustomData(nullptr, key);
    EXPECT_EQ(stored->type, 0x575A);
    EXPECT_EQ(stored->payload()[0], 0x11);
    TiXmlElement out("Slot");
    provider.serialize(&out, false);
    ASSERT_NE(out.FirstChildElement("Target"), nullptr);
    // A single Target proves that the refused block was not stored under a key of its own either.
    EXPECT_EQ(out.FirstChildElement("Target")->NextSiblingElement("Target"), nullptr);
}

// A load answers whether it was taken: a client (a plug-in's host) marks the block
// refused while it is told; the mark does not outlive that load.
TEST(custom_data_key, ALoadAnswersWhetherAClientRefusedIt)
{
    // The callback writes through its block pointer, so that pointer has to be set from
    // getCustomData before the first load. It sets the mark during the call, and setCustomData
    // reads the answer once its clients have been told.
    struct Refuser : CustomDataClient {
        bool refuse = true;
        CustomData* block = nullptr;
        void onCustomData(const CustomDataKey&, uint32_t kind, int32_t) override
        {
            if (kind == 1 && refuse)
                block->flags |= CDRefused;
        }
    } client;
    CustomDataProvider provider;
    const CustomDataKey key = makeKey("file", 0, FILEREF_TYPE, 0);
    client.block = provider.getCustomData(&client, key);
    std::vector<uint8_t> raw = savedBlock(FILEREF_TYPE, 40);
    auto* source = reinterpret_cast<CustomData*>(raw.data());

    // The load is answered with false because of the client's mark, and the mark is gone again on
    // return. If it stayed, the later load with refuse switched off would be answered with false
    // too.
    EXPECT_FALSE(provider.setCustomData(source, key, true));
    EXPECT_EQ(client.block->flags & CDRefused, 0u);
    // With false as the last argument the client's refusal has no part in the answer, although
    // refuse is still set.
    EXPECT_TRUE(provider.setCustomData(source, key, false));
    client.refuse = false;
    EXPECT_TRUE(provider.setCustomData(source, key, true));
    source->type = 0x575A;
    LogCapture log;
    // Here the client would accept, so the false comes from the type that does not match the key.
    // Callers get the same answer for both kinds of refusal.
    EXPECT_FALSE(provider.setCustomData(source, key, true));
}

TEST(custom_data_xml, WrittenForms)
{
    // The large size is needed because the same storage is later given a block size of 40000.
    std::vector<uint8_t> raw(kCustomDataLargeSize, 0);
    auto* block = reinterpret_cast<CustomData*>(raw.data());
    clearCustomData(block);
    block->type = 0x1234;
    block->version = 7;
    block->size = 35;
    block->flags = CDToBeSaved;
    const uint8_t bytes[] = {0x01, 0xAB, 0xFF};
    std::memcpy(block->payload(), bytes, 3);

    struct Case {
        int32_t type;
        uint16_t product;
        uint32_t flags;
        const char* payload; // text blocks only
        const char* expected;
    };
    // Size is written without the header, so the block's 35 becomes size="3". The text form
    // carries neither size nor endian, and product is left out when it is 0.
    const Case cases[] = {
        {0x1234, 0, CDToBeSaved, nullptr,
         R"(<CustomData htype="1234" version="7" size="3" endian="0" data="01ABFF" />)"},
        {0x7E87, 9901, CDToBeSaved | CDText, "a=b", R"(<CustomData htype="7E87" version="7" product="9901" adata="a=b" />)"},
    };
    // The cases share one block, so version 7 and size 35 carry over from one to the next. That
    // size also suits the text case, as "a=b" is 3 bytes plus the 32 of the header.
    for (const Case& c : cases) {
        block->type = c.type;
        block->product = c.product;
        block->flags = c.flags;
        if (c.payload)
            std::strcpy(reinterpret_cast<char*>(block->payload()), c.payload);
        // The caller owns the element that toXML returns, hence the unique_ptr; a null result
        // means that nothing could be written.
        std::unique_ptr<TiXmlElement> element(toXML(block));
        ASSERT_TRUE(element);
        EXPECT_EQ(printed(*element), c.expected);
    }

    // Beyond 32,768 bytes the element is the large one.
    block->type = 0x8B17;
    block->product = 0;
    block->flags = CDToBeSaved;
    block->size = 40000;
    std::unique_ptr<TiXmlElement> large(toXML(block));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->ValueStr(), "CustomDataLarge");
    // Two hexadecimal digits per payload byte: 40000 less the 32-byte header is 39968 bytes, or
    // 79936 digits.
    EXPECT_EQ(std::strlen(large->Attribute("data")), 2u * (40000 - 32));

    // A text the reader could not take back is not written at all, so that the save
    // fails rather than store something else in its place.
    block->flags = CDToBeSaved | CDText;
    // The payload is overwritten with 40000 characters and no terminator among them, so the text
    // is longer than a normal block could take back.
    std::memset(block->payload(), 'x', 40000);
    LogCapture log;
    EXPECT_EQ(toXML(block), nullptr);
    EXPECT_EQ(log.count("text too long to write"), 1) << log.text();
}

TEST(custom_data_xml, ReadBackAndRefusals)
{
    // Bytes and text come back as written, with filled and to-be-saved set.
    ReadBlock bytes;
    // The digits come in mixed case and must give the same bytes. The element's size of 3 turns
    // into a block size of 35, the reverse of what writing does.
    EXPECT_TRUE(bytes.read(R"(<CustomData htype="1234" version="7" size="3" endian="0" data="01abFF" />)"));
    EXPECT_EQ(bytes.block()->type, 0x1234);
    EXPECT_EQ(bytes.block()->version, 7);
    EXPECT_EQ(bytes.block()->size, 35);
    EXPECT_EQ(std::memcmp(bytes.block()->payload(), "\x01\xAB\xFF", 3), 0);
    EXPECT_EQ(bytes.block()->flags, uint32_t(CDFilled | CDToBeSaved));

    ReadBlock text;
    // The attribute "type" is decimal where "htype" is hexadecimal, so this block gets type 100
    // and not 0x100. The text length follows from the text itself, without its terminator: 32 + 3.
    EXPECT_TRUE(text.read(R"(<CustomData type="100" product="3" adata="a=b" />)"));
    EXPECT_EQ(text.block()->type, 100);
    EXPECT_EQ(text.block()->product, 3);
    EXPECT_EQ(text.block()->size, 32 + 3);
    EXPECT_STREQ(text.text(), "a=b");
    EXPECT_TRUE(text.block()->flags & CDText);

    // "data" wins over "adata".
    ReadBlock both;
    EXPECT_TRUE(both.read(R"(<CustomData htype="1" size="1" data="41" adata="zz" />)"));
    // One data byte gives 33; had the two characters of "adata" been used, the size would be 34.
    EXPECT_EQ(both.block()->size, 33);
    EXPECT_FALSE(both.block()->flags & CDText);

    LogCapture log;
    ReadBlock mismatch;
    // Size 2 calls for 4 digits but only 3 are there. The read still counts as done and sets both
    // flags, yet the size becomes 0, and that is what makes isToBeSaved answer false, so a later
    // save does not write the block.
    EXPECT_TRUE(mismatch.read(R"(<CustomData htype="1234" size="2" data="0A0" />)"));
    EXPECT_EQ(mismatch.block()->size, 0);
    EXPECT_EQ(mismatch.block()->flags, uint32_t(CDFilled | CDToBeSaved));
    EXPECT_EQ(log.count("CustomData::deserialize strlen mismach:3 vs 4"), 1) << log.text();
    EXPECT_FALSE(isToBeSaved(mismatch.block(), false));

    ReadBlock none;
    EXPECT_FALSE(none.read(R"(<CustomData htype="1234" version="1" />)"));
    // The message prints the type in decimal: 0x1234 is 4660.
    EXPECT_EQ(log.count("CustomData type: 4660 no adata nor data"), 1);
}

TEST(custom_data_xml, FileReferencesStayInsideTheProduct)
{
    namespace fs = std::filesystem;
    // Static storage lets the resolver lambda below use the folder without a capture.
    static std::string productFolder;
    productFolder = tessiv::test::testDir() + "/product";
    fs::create_directories(productFolder + "/Samples");
    setProductPathResolver([](int32_t product, std::string& folder) {
        folder = productFolder;
        return product == 9901;
    });
    // Resolved paths are compared in canonical form, because the test directory may itself be
    // reached through a symbolic link or a relative path.
    const std::string canonical = fs::weakly_canonical(productFolder).string();

    struct Case {
        const char* element;
        std::string resolved;
        const char* logged;
    };
    // Without a product the path passes through as it is. With one, the outcome depends on where
    // the path ends up and not on whether it contains "..": "Samples/../b.wav" goes up one level
    // and is still in the folder, while the last two leave it. A refused path resolves to an empty
    // text and logs its reason.
    const Case cases[] = {
        {R"(<CustomData htype="F113" adata="Samples/kick.wav" />)", "Samples/kick.wav", nullptr},
        {R"(<CustomData htype="F113" product="9901" adata="Samples/kick.wav" />)", canonical + "/Samples/kick.wav",
         nullptr},
        {R"(<CustomData htype="F113" product="9901" adata="Samples/../b.wav" />)", canonical + "/b.wav", nullptr},
        {R"(<CustomData htype="F113" product="4" adata="a.wav" />)", "",
         "PostFix CustomData FILEREF_TYPE cant find product:4"},
        {R"(<CustomData htype="F113" product="9901" adata="../other/a.wav" />)", "", "outside product"},
        {R"(<CustomData htype="F113" product="9901" adata="Samples/../../../../etc/passwd" />)", "",
         "outside product"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ReadBlock r;
        // Leftover characters in the resolved area make the empty results meaningful, since in a
        // zeroed block a reader that skipped this area would look right too.
        std::memset(r.block()->payload() + 512, 'z', 512); // stale resolved text
        ASSERT_TRUE(r.read(c.element));
        EXPECT_EQ(r.text(512), c.resolved) << c.element;
        if (c.logged)
            EXPECT_EQ(log.count(c.logged), 1) << log.text();
        else
            EXPECT_EQ(log.count("E:"), 0) << log.text();
    }
    // The resolver is global state that would otherwise stay in force for the tests that run after
    // this one.
    setProductPathResolver(nullptr);
}

// ---- provider -------------------------------------------------------------------

TEST(custom_data_reset, BlocksStartOverWhereTheyAre)
{
    CustomDataProvider provider;
    const CustomDataKey key = makeKey("steps", 0, 0x575A, 0);
    CustomData* block = provider.getCustomData(nullptr, key);
    block->size = 80;
    block->flags |= CDFilled | CDToBeSaved | CDText;
    block->payload()[10] = 7;
    CustomData* large = provider.getCustomData(nullptr, makeKey("pic", 0, 0x8B17, 0));
    // This is the last byte of the large block, so checking it after the reset shows that the
    // whole payload is cleared and not just the part a normal block has.
    large->payload()[kCustomDataLargeSize - kCustomDataHeaderSize - 1] = 9;

    provider.resetAllBlocks();
    EXPECT_EQ(provider.getCustomData(nullptr, key), block) << "clients keep their pointers";
    EXPECT_EQ(block->type, 0x575A);
    // A reset block looks like a newly made one, and that differs by kind: a normal block goes
    // back to size 0, a large one to its full size, as checked for the large block below.
    EXPECT_EQ(block->size, 0);
    EXPECT_EQ(block->flags, uint32_t(CDClaimed));
    EXPECT_EQ(block->owner, &provider);
    EXPECT_EQ(block->payload()[10], 0);
    EXPECT_EQ(large->size, int32_t(kCustomDataLargeSize));
    EXPECT_EQ(large->payload()[kCustomDataLargeSize - kCustomDataHeaderSize - 1], 0);
    TiXmlElement out("Slot");
    provider.serialize(&out, false);
    EXPECT_EQ(out.FirstChild(), nullptr);
}

struct Notice {
    std::string key;
    CustomData* block;
    uint32_t kind;
    int32_t argument;
};

class RecordingClient : public CustomDataClient {
public:
    void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument) override
    {
        // The key is kept as text together with its block pointer, so a notice stays valid after
        // the key passed to the callback is gone.
        notices.push_back({key.text(), key.block, kind, argument});
    }
    std::vector<Notice> notices;
};

class RecordingView : public View {
public:
    // The defaulted comparison lets tests compare whole call lists, so an extra, missing or
    // reordered call fails as clearly as a wrong argument.
    struct Call {
        uint64_t context;
        CustomDataClient* sender;
        std::string key;
        uint32_t kind;
        int32_t argument;
        bool operator==(const Call&) const = default;
    };
    void setParameters(uint64_t, const float*, int32_t) override {}
    void onEngineData(uint64_t, const void*, const void*) override {}
    void onCustomData(uint64_t context, CustomDataClient* sender, const CustomDataKey& key, uint32_t kind,
                      int32_t argument) override
    {
        calls.push_back({context, sender, key.text(), kind, argument});
    }
    // The provider asks this before it passes custom data on; PlainView below leaves it alone and
    // is sent nothing.
    bool receivesCustomData() const override { return true; }
    std::vector<Call> calls;
};

// Each test gets a fresh provider, clients and view, so no block, notice or pending change carries
// over from one test to the next.
class custom_data_provider : public ::testing::Test {
protected:
    static constexpr uint64_t kContext = makeDataId(2, 1, 152);
    CustomDataProvider provider;
    RecordingClient a, b;
    RecordingView view;
};

TEST_F(custom_data_provider, BlocksByKey)
{
    const CustomDataKey key = makeKey("osc", 1, 0x7E87, 3);
    CustomData* first = provider.getCustomData(&a, key);
    EXPECT_EQ(provider.getCustomData(&b, key), first);
    // The same client asks a second time on purpose: the notice count below must still be 1 for
    // it.
    EXPECT_EQ(provider.getCustomData(&b, key), first);
    EXPECT_NE(provider.getCustomData(nullptr, makeKey("osc", 2, 0x7E87, 3)), first);

    EXPECT_EQ(first->size, 0);
    EXPECT_EQ(first->flags, uint32_t(CDClaimed));
    EXPECT_EQ(first->owner, &provider);
    EXPECT_EQ(first->marker, 1);
    CustomData* large = provider.getCustomData(nullptr, makeKey("pic", 0, 0x8B17, 0));
    EXPECT_EQ(large->size, int32_t(kCustomDataLargeSize));
    large->payload()[kCustomDataLargeSize - kCustomDataHeaderSize - 1] = 1; // the whole block is ours

    // Both clients joined the one entry, each once.
    provider.notifyClients(nullptr, first, 2, 5);
    ASSERT_EQ(a.notices.size(), 1u);
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_EQ(a.notices[0].key, "osc|1|7E87|03");
    EXPECT_EQ(a.notices[0].block, first);
    EXPECT_EQ(a.notices[0].argument, 5);
}

TEST_F(custom_data_provider, NotificationsAndPendingChanges)
{
    CustomData* block = provider.getCustomData(&a, makeKey("osc", 0, 0x7E87, 0));
    provider.getCustomData(&b, makeKey("osc", 0, 0x7E87, 0));

    // A new block hands "made" to the views once; nothing else then.
    provider.flushPendingToView(&view, kContext);
    // The second flush directly after the first must add nothing, because a flush clears what was
    // pending.
    provider.flushPendingToView(&view, kContext);
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0], (RecordingView::Call{kContext, nullptr, "osc|0|7E87|00", 0, 0}));

    // The sender is not told about its own change; the caller's kind and argument pass.
    provider.notifyClients(&a, block, 2, 7);
    EXPECT_TRUE(a.notices.empty());
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_EQ(b.notices[0].kind, 2u);
    EXPECT_EQ(b.notices[0].argument, 7);

    // A load stays pending through later changes, keeping the earlier sender.
    std::vector<uint8_t> source(kCustomDataSize, 0);
    auto* src = reinterpret_cast<CustomData*>(source.data());
    src->type = 0x7E87;
    src->size = 36;
    src->flags = CDToBeSaved | CDText;
    // Four bytes are copied so that the terminator goes along, which matches the size of 36: 32
    // for the header, 3 letters and the terminator.
    std::memcpy(src->payload(), "abc", 4);
    provider.setCustomData(src, makeKey("osc", 0, 0x7E87, 0), true);
    EXPECT_STREQ(reinterpret_cast<const char*>(block->payload()), "abc");
    // The loaded flags replace those the block had, so CDClaimed is gone, and the load adds
    // CDFilled. The owner is not taken from the source, whose header names none.
    EXPECT_EQ(block->flags, uint32_t(CDToBeSaved | CDText | CDFilled));
    EXPECT_EQ(block->owner, &provider);
    ASSERT_EQ(a.notices.size(), 1u);
    EXPECT_EQ(a.notices[0].kind, 1u);
    EXPECT_EQ(a.notices[0].block, block);
    provider.notifyClients(&b, block, 2, 9);

    view.calls.clear();
    // An announcement tells the view about each block with kind 2, argument -1 and no sender, and
    // leaves the pending changes in place for the flush that follows.
    provider.announceAllToView(&view, kContext);
    EXPECT_EQ(view.calls, (std::vector<RecordingView::Call>{{kContext, nullptr, "osc|0|7E87|00", 2, -1}}));
    view.calls.clear();
    provider.flushPendingToView(&view, kContext);
    // Three changes have merged into one call. The first left sender a, kind 2 and argument 7; the
    // load raised the kind to 1 and kept the rest; the change by b with argument 9 altered
    // nothing.
    EXPECT_EQ(view.calls, (std::vector<RecordingView::Call>{{kContext, &a, "osc|0|7E87|00", 1, 7}}));

    // After the flush a change is pending again.
    view.calls.clear();
    // The free function is given no provider, yet client a is told and the change is pending here,
    // so the block alone is enough to reach its provider.
    notifyChanged(block, &b, 2, 3);
    EXPECT_EQ(a.notices.back().argument, 3);
    provider.flushPendingToView(&view, kContext);
    EXPECT_EQ(view.calls, (std::vector<RecordingView::Call>{{kContext, &b, "osc|0|7E87|00", 2, 3}}));

    // A block of another provider, or none, is nobody's business here.
    int32_t foreign[8] = {};
    // Eight int32_t are 32 bytes, just the header, and all of them zero, so this block names no
    // owner. Both calls only have to return without telling anyone.
    provider.notifyClients(nullptr, reinterpret_cast<CustomData*>(foreign), 2, 0);
    notifyChanged(nullptr, nullptr, 2, 0);
}

TEST_F(custom_data_provider, ViewsWithoutCustomDataAreSkipped)
{
    struct PlainView : View {
        void setParameters(uint64_t, const float*, int32_t) override {}
        void onEngineData(uint64_t, const void*, const void*) override {}
    } plain;
    provider.getCustomData(nullptr, makeKey("osc", 0, 0x7E87, 0));
    provider.announceAllToView(&plain, kContext);
    provider.flushPendingToView(&plain, kContext); // clears what was pending
    provider.flushPendingToView(&view, kContext);
    // Pending changes belong to the provider and not to a view: the flush for the plain view used
    // them up, though that view received nothing.
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(custom_data_provider, RemovingClientsAndOwnerMark)
{
    CustomData* plain = provider.getCustomData(&a, makeKey("p", 0, 0x100, 0));
    CustomData* kept = provider.getCustomData(&a, makeKey("k", 0, 0x100, 0));
    plain->flags |= CDFilled | CDToBeSaved;
    kept->flags |= CDKeepFilled;

    provider.setFlagOnAllBlocks(true);
    EXPECT_TRUE(plain->flags & CDOwnerMark);
    EXPECT_TRUE(kept->flags & CDOwnerMark);
    provider.setFlagOnAllBlocks(false);
    EXPECT_FALSE(plain->flags & CDOwnerMark);

    provider.removeAllClients();
    // Removing the clients drops CDFilled from an ordinary block but leaves it claimed and still
    // to be saved.
    EXPECT_EQ(plain->flags, uint32_t(CDClaimed | CDToBeSaved));
    // CDKeepFilled turns this round: the block had not been filled, yet it comes out with CDFilled
    // set and without CDClaimed.
    EXPECT_EQ(kept->flags, uint32_t(CDKeepFilled | CDFilled));
    provider.notifyClients(nullptr, plain, 2, 0);
    EXPECT_TRUE(a.notices.empty());

    // Clients join again after a reload.
    EXPECT_EQ(provider.getCustomData(&b, makeKey("p", 0, 0x100, 0)), plain);
    provider.notifyClients(nullptr, plain, 2, 0);
    EXPECT_EQ(b.notices.size(), 1u);
    EXPECT_TRUE(a.notices.empty());
}

TEST_F(custom_data_provider, SerializeWritesSavedBlocksInKeyOrder)
{
    // Flags are added with |= because the block already carries CDClaimed from being made. Size 33
    // means one payload byte, the first letter of the name, which the read-back check uses.
    auto fill = [&](const char* name, uint32_t flags) {
        CustomData* block = provider.getCustomData(nullptr, makeKey(name, 0, 0x100, 0));
        block->size = 33;
        block->flags |= flags;
        block->payload()[0] = uint8_t(name[0]);
        return block;
    };
    // Made in an order that is not alphabetical, so the sorted names in the output cannot come
    // from the order of creation.
    fill("zeta", CDToBeSaved);
    fill("alpha", CDToBeSaved | CDSessionOnly);
    fill("mid", 0);                                                 // not to be saved
    provider.getCustomData(nullptr, makeKey("empty", 0, 0x100, 0)); // size 0

    // A partial save leaves out the blocks marked CDSessionOnly, so only "zeta" remains; the full
    // one writes "alpha" as well.
    for (bool partial : {false, true}) {
        TiXmlElement slot("Slot");
        EXPECT_TRUE(provider.serialize(&slot, partial));
        std::vector<std::string> names;
        for (const TiXmlElement* t = slot.FirstChildElement("Target"); t; t = t->NextSiblingElement("Target")) {
            names.push_back(t->Attribute("name"));
            ASSERT_TRUE(t->FirstChildElement("CustomData"));
        }
        const std::vector<std::string> expected =
            partial ? std::vector<std::string>{"zeta|0|0100|00"}
                    : std::vector<std::string>{"alpha|0|0100|00", "zeta|0|0100|00"};
        EXPECT_EQ(names, expected) << "partial " << partial;
    }

    // What is written reads back into the same blocks of another provider.
    TiXmlElement slot("Slot");
    provider.serialize(&slot, false);
    CustomDataProvider other;
    for (const TiXmlElement* t = slot.FirstChildElement("Target"); t; t = t->NextSiblingElement("Target")) {
        SerialTarget target("default", "default");
        // Reading the element replaces the "default" name, and the key used for the load is taken
        // from the new name.
        ASSERT_TRUE(target.deserialize(t));
        const CustomData* block = nullptr;
        CustomDataKey key;
        ASSERT_TRUE(target.getCustomData(0, block, key));
        other.setCustomData(block, key, true);
    }
    CustomData* alpha = other.getCustomData(nullptr, makeKey("alpha", 0, 0x100, 0));
    EXPECT_EQ(alpha->size, 33);
    EXPECT_EQ(alpha->payload()[0], 'a');
}

// ---- hostile documents ----------------------------------------------------------

// Every block of a document that claims more than a block holds comes out empty,
// whichever reader allocation it passed through.
TEST(custom_data_hostile, TargetsLeaveEmptyBlocks)
{
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile(tessiv::test::fixturePath("state/hostile-targets.castinex")));
    TiXmlElement* slot = document.RootElement()->FirstChildElement("Slot");
    ASSERT_TRUE(slot);

    // The big ones are made here rather than kept as fixtures.
    auto addTarget = [&](const std::string& name, const std::string& element, const std::string& attributes) {
        auto* target = new TiXmlElement("Target");
        target->SetAttribute("name", name);
        TiXmlDocument part;
        part.Parse(("<" + element + " " + attributes + " />").c_str());
        // InsertEndChild stores a copy, so the parsed part may go out of scope at the end of the
        // lambda. LinkEndChild takes over the target itself, which is why that is allocated with
        // new and not deleted here.
        target->InsertEndChild(*part.RootElement());
        slot->LinkEndChild(target);
    };
    // 80000 digits stand for 40000 bytes, which agrees with the size attribute given below, so
    // these targets fail for being too big and not for a length mismatch.
    const std::string hex80k(80000, 'A');
    addTarget("big|0|1234|00", "CustomData", "htype=\"1234\" size=\"40000\" data=\"" + hex80k + "\"");
    addTarget("bigtext|0|7E87|00", "CustomData", "htype=\"7E87\" adata=\"" + std::string(40000, 'q') + "\"");
    // Fits the large allocation of the reader, not the provider's normal block.
    addTarget("large|0|0101|00", "CustomDataLarge", "htype=\"0101\" size=\"40000\" data=\"" + hex80k + "\"");

    LogCapture log;
    CustomDataProvider provider;
    int targets = 0;
    for (const TiXmlElement* t = slot->FirstChildElement("Target"); t; t = t->NextSiblingElement("Target")) {
        SerialTarget target("default", "default");
        ASSERT_TRUE(target.deserialize(t));
        const CustomData* block = nullptr;
        CustomDataKey key;
        ASSERT_TRUE(target.getCustomData(0, block, key));
        provider.setCustomData(block, key, true);
        // Asking by key returns the stored block, or a new empty one if the load stored nothing,
        // so the checks below hold for either outcome.
        const CustomData* stored = provider.getCustomData(nullptr, key);
        const std::string name = t->Attribute("name");
        // File references are tested first because they keep their path text and would fail the
        // empty-text check of the next branch.
        if (key.type == FILEREF_TYPE) {
            // The path stays, but resolves to nothing.
            EXPECT_EQ(reinterpret_cast<const char*>(reinterpret_cast<const uint8_t*>(stored) + 32 + 512),
                      std::string()) << name;
        } else if (stored->flags & CDText) {
            // An over-long text is not copied: header only, empty text.
            EXPECT_EQ(stored->size, 32) << name;
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(stored)[32], 0) << name;
        } else {
            EXPECT_EQ(stored->size, 0) << name;
            EXPECT_FALSE(isToBeSaved(stored, false)) << name;
        }
        ++targets;
    }
    // The count includes the three targets added above and guards against a loop that passes
    // because it found too little to check.
    EXPECT_EQ(targets, 9);
    EXPECT_GE(log.count("E:"), 8) << log.text();

    // No payload of it is written back.
    TiXmlElement out("Slot");
    provider.serialize(&out, false);
    for (const TiXmlElement* t = out.FirstChildElement("Target"); t; t = t->NextSiblingElement("Target")) {
        const TiXmlElement* data = t->FirstChildElement();
        ASSERT_TRUE(data);
        EXPECT_FALSE(data->Attribute("data")) << t->Attribute("name");
        const char* text = data->Attribute("adata");
        // The names of file-reference targets contain F113, and their original path may be written
        // back; every other text must be empty.
        if (text && std::string(t->Attribute("name")).find("F113") == std::string::npos) {
            EXPECT_STREQ(text, "") << t->Attribute("name");
        }
    }
}

} // namespace
