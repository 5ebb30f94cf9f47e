// castine-probe vendor: opens one engine (9, 11), runs each --do action as one
// vendor-specific request (30), then destroys the engine (10).
//
//   castine-probe vendor [--product P --kind K --ins N --outs N --sr R --max-block B]
//                        --do "ACTION ARGS" [--do ...]
//
// Every record starts filled with 0xA5, so fields the engine leaves alone show;
// its version word is 1 unless the action says --version N. Output lines are
// "<action number>.<key>=<value>", texts cut at their NUL.
#include "ProbeCommon.h"

#include <cstring>
#include <memory>

namespace probe {

namespace {

// Not a valid first byte of a UTF-8 sequence, so untouched text prints as \xA5 and an untouched
// 32-bit word as 0xA5A5A5A5 in hex.
constexpr uint8_t kFill = 0xA5;

// Splits an action into words; double or single quotes keep blanks in a word.
std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that "" yields an empty word instead of vanishing.
    bool inWord = false;
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            // The other kind of quote is an ordinary character in here, and there is no escape
            // character. A closing quote does not end the word: ab"c d"e is the one word abc de.
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Reaching the end inside a quote is a usage error, not a word that runs to the end.
    if (quote)
        usage("unbalanced quote in \"" + text + "\"");
    if (inWord)
        words.push_back(word);
    return words;
}

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
size_t utf8Length(const std::string& text, size_t i)
{
    const auto c = uint8_t(text[i]);
    // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A continuation
    // byte such as 0xA5 matches none and gives 0.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text counts as none, so its bytes are escaped one by
    // one.
    if (n == 0 || i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// Zero-terminated text of a field, or all of it when the engine left no NUL.
// Control characters and bytes that are not UTF-8 (a field the engine left
// untouched) print as \xHH, so every output line stays one readable line.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field without a NUL is not read past its end.
    const std::string raw(field, strnlen(field, N));
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        const size_t n = utf8Length(raw, i);
        // The backslash is escaped too (as \x5C), so a \x in the output is an escape and not text
        // from the engine.
        if (n == 0 || (n == 1 && (uint8_t(raw[i]) < 0x20 || raw[i] == 0x7F || raw[i] == '\\'))) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", uint8_t(raw[i]));
            out += escaped;
            ++i;
        } else {
            out.append(raw, i, n);
            i += n;
        }
    }
    return out;
}

// Copies the text; with `full` the rest of the field is 'x' and no NUL follows.
template <size_t N>
void putText(char (&field)[N], const std::string& text, bool full)
{
    std::memset(field, full ? 'x' : 0, N);
    // Without full one byte is held back, so the zeros set above still end a text that was cut.
    // "abc" in an 8-byte field is followed by five NULs, or with full by five 'x'.
    std::memcpy(field, text.data(), std::min(text.size(), full ? N : N - 1));
}

// 8-byte aligned storage of `count` records filled with kFill.
template <typename T>
std::unique_ptr<T[]> filled(size_t count)
{
    // At least one record is made even for count 0, so the pointer handed to the engine refers to
    // real storage.
    std::unique_ptr<T[]> records(new T[std::max<size_t>(count, 1)]);
    // Runs after construction, so default member values are overwritten as well. Callers must set
    // each input field they want the engine to see.
    std::memset(static_cast<void*>(records.get()), kFill, sizeof(T) * std::max<size_t>(count, 1));
    return records;
}

// One --do text. The constructor splits it into words and options; run() picks the method by the
// first word, which fills a record, sends it through request() and prints the fields. Unknown
// action names and missing arguments come to light in run(), when the engine is already open.
class Action {
public:
    Action(int number, const std::string& text) : m_text(text)
    {
        m_prefix = std::to_string(number) + ".";
        m_words = splitWords(text);
        if (m_words.empty())
            usage("empty --do");
        std::vector<char*> argv;
        for (std::string& w : m_words)
            argv.push_back(w.data());
        // Options copies the texts, so the pointer array may go when the constructor ends. "v2"
        // and "fill" are flags; any other "--name" takes the next word as its value. "-1" has a
        // single dash and stays a positional argument.
        m_options = std::make_unique<Options>(int(argv.size()), argv.data(), 1, std::vector<std::string>{"v2", "fill"});
    }

    void run(void* engine)
    {
        // Must be set before the dispatch, as request() sends to this handle.
        m_engine = engine;
        const std::string& name = m_words[0];
        if (name == "info")
            info();
        else if (name == "product")
            product();
        else if (name == "slot-get")
            slotGet();
        else if (name == "slot-set")
            slotSet();
        else if (name == "slot-empty")
            slotEmpty();
        else if (name == "banks")
            banks();
        else if (name == "programs")
            programs();
        else if (name == "presets")
            presets();
        else if (name == "preset-info")
            presetInfo();
        else if (name == "preset-load")
            presetLoad();
        else if (name == "meta-get" || name == "meta-set")
            metadata(name == "meta-set");
        else if (name == "sub")
            sub();
        else
            usage("unknown vendor action " + name);
    }

private:
    const Options& o() const { return *m_options; }

    // Word i of the action (the action's name is word 0).
    const std::string& arg(size_t i, const char* what) const
    {
        // Positional arguments exclude the action's name, so word 1 is positional()[0]. Options
        // may stand between them: in "slot-set --bank 5 0 Pad" word 1 is "0" and word 2 is "Pad".
        if (i == 0 || o().positional().size() < i)
            usage(m_words[0] + " wants " + what);
        return o().positional()[i - 1];
    }
    long long number(size_t i, const char* what) const
    {
        const std::string& text = arg(i, what);
        char* end = nullptr;
        // Base 0 reads "0x10" as 16 and "010" as octal 8.
        const long long v = std::strtoll(text.c_str(), &end, 0);
        if (!end || *end)
            usage(m_words[0] + ": " + what + " is a number");
        return v;
    }
    // An explicit --version wins over the fallback, and so over --v2 in slot-get.
    uint32_t version(uint32_t fallback = 1) const { return uint32_t(o().integer("version", fallback)); }

    int32_t request(int32_t sub, void* record)
    {
        // The sub-operation travels in the index argument. The result is printed but not put in
        // the Report, so a refused request does not change the exit code.
        const int32_t rc = call(m_engine, KSE_ENGINE_VENDOR_SPECIFIC, record, nullptr, 0, sub);
        line("rc30", std::to_string(rc));
        return rc;
    }
    void line(const std::string& key, const std::string& value) const
    {
        std::printf("%s%s=%s\n", m_prefix.c_str(), key.c_str(), value.c_str());
    }
    static std::string word(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", value);
        return text;
    }

    void info()
    {
        // The fields are printed whatever the request returned, so after a refusal the output
        // shows what the record holds, fill pattern included. product, slot-get and the meta
        // actions do the same.
        auto r = filled<castine::EngineInfoRecord>(1);
        r[0].version = version();
        request(castine::VEXA_ENGINE_INFO, r.get());
        const auto* bytes = reinterpret_cast<const uint8_t*>(r.get());
        bool untouched = true;
        // Checks bytes 8..31 and 64..127; bytes 0..7 and 32..63 are left out. A byte the engine
        // wrote as 0xA5 cannot be told from an untouched one.
        for (size_t i = 8; i < 128; ++i)
            if ((i < 32 || i >= 64) && bytes[i] != kFill)
                untouched = false;
        line("version", std::to_string(r[0].engineVersion));
        line("text", fieldText(r[0].versionText));
        line("details", fieldText(r[0].details));
        line("untouched", untouched ? "1" : "0");
    }

    void product()
    {
        auto r = filled<castine::ProductInfoRecord>(1);
        r[0].version = version();
        request(castine::VEXA_ENGINE_GET_CURRENT_PRODUCT, r.get());
        // The version word is read back after the call, so a change made by the engine shows here.
        line("version", std::to_string(r[0].version));
        line("id", std::to_string(r[0].productId));
        line("slots", std::to_string(r[0].slotCount));
        line("product", fieldText(r[0].productName));
        line("vendor", fieldText(r[0].vendorName));
        line("url", fieldText(r[0].supportURL));
    }

    void slotGet()
    {
        auto r = filled<castine::SlotInfoRecord>(1);
        // Version and slot are the two inputs; everything else printed below is the engine's
        // answer or the fill.
        r[0].version = version(o().has("v2") ? 2 : 1);
        r[0].slot = uint32_t(number(1, "SLOT"));
        request(castine::VEXA_ENGINE_SLOT_GET, r.get());
        line("status", std::to_string(r[0].status));
        line("w12", word(r[0].slotAgain));
        line("w16", word(r[0].zero));
        line("bank", std::to_string(r[0].bankId));
        line("product_id", std::to_string(r[0].productId));
        line("category", fieldText(r[0].category));
        line("product", fieldText(r[0].productName));
        line("vendor", fieldText(r[0].vendorName));
        line("name", fieldText(r[0].programName));
    }

    void slotSet()
    {
        auto r = filled<castine::SlotInfoRecord>(1);
        r[0].version = version();
        r[0].slot = uint32_t(number(1, "SLOT"));
        // Without --bank the id sent is -1.
        r[0].bankId = int32_t(o().integer("bank", -1));
        // A name with blanks needs quotes inside the action: slot-set 0 "My Pad". With --fill the
        // field carries no NUL, which shows how the engine reads an unterminated name.
        putText(r[0].programName, arg(2, "NAME"), o().has("fill"));
        request(castine::VEXA_ENGINE_SLOT_SET, r.get());
    }

    void slotEmpty()
    {
        // Apart from version and slot the record keeps the fill, name and bank id included.
        auto r = filled<castine::SlotInfoRecord>(1);
        r[0].version = version();
        r[0].slot = uint32_t(number(1, "SLOT"));
        request(castine::VEXA_ENGINE_SLOT_EMPTY, r.get());
    }

    // Without --count the counting form: count 0 and no array.
    size_t listCount() const
    {
        // The count is checked before it sizes an allocation or is narrowed to 32 bits.
        const long long count = o().integer("count", 0);
        if (count < 0 || count > 4096)
            usage("--count wants 0..4096");
        return size_t(count);
    }

    void banks()
    {
        auto r = filled<castine::BankListRecord>(1);
        const size_t count = listCount();
        auto entries = filled<castine::BankListEntry>(count);
        r[0].version = version();
        r[0].count = uint32_t(count);
        // Tests for the option, not for a count above 0: "--count 0" sends a real array with count
        // 0, while no --count sends a null pointer.
        r[0].entries = o().has("count") ? entries.get() : nullptr;
        const bool ok = request(castine::VEXA_ENGINE_BANKS_LIST, r.get()) == 0;
        if (ok)
            line("count", std::to_string(r[0].count));
        // The count is read back from the record and may differ from the one sent, so the loop is
        // also held to the entries allocated here. With --count 2 and 5 reported, two entries are
        // printed.
        for (size_t i = 0; ok && r[0].entries && i < std::min<size_t>(r[0].count, count); ++i) {
            const castine::BankListEntry& e = entries[i];
            const std::string p = "entry" + std::to_string(i) + ".";
            line(p + "id", std::to_string(e.bankId));
            line(p + "version", std::to_string(e.bankVersion));
            line(p + "programs", std::to_string(e.programCount));
            line(p + "name", fieldText(e.bankName));
            line(p + "product", fieldText(e.productName));
            line(p + "vendor", fieldText(e.vendorName));
        }
    }

    void programs()
    {
        auto r = filled<castine::ProgramListRecord>(1);
        const size_t count = listCount();
        auto entries = filled<castine::ProgramListEntry>(count);
        // The bank id is set here and no version, so --version has no effect on this action.
        r[0].bankId = int32_t(number(1, "BANK"));
        r[0].count = uint32_t(count);
        r[0].entries = o().has("count") ? entries.get() : nullptr;
        const bool ok = request(castine::VEXA_ENGINE_BANK_PROGRAM_LIST, r.get()) == 0;
        if (ok)
            line("count", std::to_string(r[0].count));
        for (size_t i = 0; ok && r[0].entries && i < std::min<size_t>(r[0].count, count); ++i) {
            const std::string p = "entry" + std::to_string(i) + ".";
            line(p + "category", fieldText(entries[i].category));
            line(p + "name", fieldText(entries[i].programName));
        }
    }

    void presets()
    {
        auto r = filled<castine::PresetGroupListRecord>(1);
        const size_t count = listCount();
        auto entries = filled<castine::PresetGroupEntry>(count);
        r[0].version = version();
        r[0].count = uint32_t(count);
        r[0].entries = o().has("count") ? entries.get() : nullptr;
        const bool ok = request(castine::VEXA_ENGINE_PRESETS_LIST, r.get()) == 0;
        if (ok)
            line("count", std::to_string(r[0].count));
        // Bounded like the loop in banks(): by the count left in the record and by the number of
        // entries allocated.
        for (size_t i = 0; ok && r[0].entries && i < std::min<size_t>(r[0].count, count); ++i) {
            const std::string p = "entry" + std::to_string(i) + ".";
            line(p + "count", std::to_string(entries[i].presetCount));
            line(p + "name", fieldText(entries[i].groupName));
        }
    }

    void presetInfo()
    {
        auto r = filled<castine::PresetListRecord>(1);
        const size_t count = listCount();
        auto entries = filled<castine::PresetListEntry>(count);
        r[0].version = version();
        r[0].count = uint32_t(count);
        putText(r[0].groupName, arg(1, "GROUP"), o().has("fill"));
        // The array is passed even without --count, so this action has no counting form; it then
        // sends count 0 with a pointer to one filled entry.
        r[0].entries = entries.get();
        const bool ok = request(castine::VEXA_ENGINE_PRESET_INFO, r.get()) == 0;
        // Goes by the count asked for, not by one read back, so entries the engine did not write
        // are printed too and show the fill.
        for (size_t i = 0; ok && i < count; ++i) {
            const std::string p = "entry" + std::to_string(i) + ".";
            line(p + "folder", std::to_string(entries[i].folderId));
            line(p + "name", fieldText(entries[i].presetName));
        }
    }

    void presetLoad()
    {
        auto r = filled<castine::PresetLoadRecord>(1);
        // Declared at this level because the record points to it: it must outlive the request at
        // the end.
        auto group = filled<castine::PresetGroupEntry>(1);
        const bool full = o().has("fill");
        r[0].version = version();
        r[0].slot = uint32_t(number(1, "SLOT"));
        r[0].category = uint32_t(o().integer("category", 2));
        putText(r[0].presetName, arg(2, "NAME"), full);
        // The target is written even when not given. With --fill an empty text turns into a field
        // full of 'x'.
        putText(r[0].targetText, o().text("target", ""), full);
        r[0].group = nullptr;
        if (o().has("group")) {
            // Fixed at 1; --version changes the outer record alone.
            group[0].version = 1;
            putText(group[0].groupName, o().text("group", ""), full);
            r[0].group = group.get();
        }
        request(castine::VEXA_ENGINE_PRESET_LOAD, r.get());
    }

    void metadata(bool set)
    {
        auto r = filled<castine::SlotMetadataRecord>(1);
        r[0].version = version();
        r[0].key = uint32_t(o().integer("key", castine::kMetadataMidiChannel));
        r[0].scope = uint32_t(o().integer("scope", 0));
        r[0].slot = uint32_t(number(1, "SLOT"));
        // Cleared so that "got" shows what the engine put there and not the fill. For meta-get the
        // value keeps the fill, so a value that was not delivered stands out.
        r[0].read = 0;
        if (set)
            r[0].value = int32_t(number(2, "VALUE"));
        request(set ? castine::VEXA_ENGINE_METADATA_SET : castine::VEXA_ENGINE_METADATA_GET, r.get());
        line("status", std::to_string(r[0].status));
        line("got", std::to_string(r[0].read));
        line("value", std::to_string(r[0].value));
    }

    // Any sub-operation on a zeroed record of --size bytes (0: a null record).
    void sub()
    {
        // Hex needs its prefix: 0x20 is 32, but 20 is twenty.
        const long long sub = number(1, "HEX");
        const long long size = o().integer("size", 0);
        if (size < 0 || size > 1 << 20)
            usage("--size wants 0..1048576");
        // Whole 64-bit words keep the record 8-byte aligned, with the size rounded up: 12 bytes
        // take (12 + 7) / 8 = 2 words. The record is all zeros, its version word too, since
        // --version is not used here.
        std::vector<uint64_t> record((size_t(size) + 7) / 8, 0);
        request(int32_t(sub), size ? record.data() : nullptr);
    }

    // Borrowed from runVendor(), which creates and destroys the engine; null until run().
    void* m_engine = nullptr;
    std::string m_text;
    std::string m_prefix;
    std::vector<std::string> m_words;
    // Held by pointer because Options has no default constructor and the words must be split
    // first. It also makes an Action movable but not copyable.
    std::unique_ptr<Options> m_options;
};

} // namespace

// Works in three stages: sort the arguments, parse every action, then open the engine and run the
// actions in the order given. Usage errors found in the first two stages are thrown before an
// engine exists.
int runVendor(int argc, char** argv, int first, const char* self)
{
    // --do repeats, so take the actions out before the engine options are read.
    std::vector<std::string> actions;
    // argv[0] fills the place that Options skips when told to start at 1.
    std::vector<char*> rest{argv[0]};
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "--do") == 0) {
            if (i + 1 >= argc)
                usage("--do needs an action");
            actions.push_back(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    // No flags are declared, so every option needs a value. A repeated option keeps its last
    // value, which is why --do cannot go through here.
    const Options options(int(rest.size()), rest.data(), 1, {});
    if (!options.positional().empty())
        usage("unexpected argument " + options.positional()[0]);
    if (actions.empty())
        usage("vendor wants at least one --do");
    // The record inside points into the set-up's own strings, so the set-up must stay in place,
    // uncopied, while the record is in use.
    EngineSetup setup(options, self);
    // Numbered from 1 in command-line order; the number becomes the prefix of each output line, as
    // in "2.rc30=0".
    std::vector<Action> parsed;
    for (const std::string& text : actions)
        parsed.emplace_back(int(parsed.size()) + 1, text);

    Report report;
    void* engine = createEngineReported(setup, report);
    // No engine means nothing to destroy. A failed rc11 still returns the engine: the actions run,
    // and the exit code is 3.
    if (!engine)
        return 3;
    // All actions share one engine, so a later one sees what earlier ones changed.
    for (Action& action : parsed)
        action.run(engine);
    report.rc("rc10", call(engine, KSE_ENGINE_DESTROY));
    // Reflects rc9, rc11 and rc10; the rc30 lines do not count.
    return report.failed ? 3 : 0;
}

} // namespace probe
