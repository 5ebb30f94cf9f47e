/*
 * Drives BankManager::oemimport with generated bank files and checks each way it can end without
 * registering a bank. Refusals come back as a null bank plus an error text, whereas an acceptable
 * id leads to a dialog and then to no registration on this platform. The catalogue root is
 * installed before the manager is first used, and the bank count taken at the start must still
 * hold at the end.
 */
#include "CatalogueSupport.h"

#include <LogCapture.h>

using tessiv::Vexa::Bank;
using tessiv::Vexa::BankManager;

namespace {

using OemImport = tessiv::test::CatalogueCase;

// Writes a bank file with one program, its sample and a preset file beside it, and returns the
// path of the bank file. The "&amp;" is XML escaping, so the product reads "Keys & Co" in the
// dialog.
std::string writeOemBank(const std::string& folder, int32_t id)
{
    const std::string file = folder + "/bank.xml";
    tessiv::test::writeWholeFile(file, "<Bank id=\"" + std::to_string(id) +
                                           "\" vendor=\"Other Maker\" product=\"Keys &amp; Co\">"
                                           "<Program name=\"P\"><Element id=\"0\" path=\"$sample_dir/p.sfz\"/>"
                                           "</Program></Bank>");
    tessiv::test::writeWholeFile(folder + "/Samples/p.sfz", "");
    tessiv::test::writeWholeFile(folder + "/Presets/a.castinep", "");
    return file;
}

TEST_F(OemImport, RefusalsAndTheSystemRegistrationThatCannotRunHere)
{
    const std::string root = tessiv::test::installCatalogueRoot("products-resolve.json");
    const std::string tmp = tessiv::test::testDir() + "/tmp";
    BankManager& c = catalogue();
    const int64_t banksBefore = c.getBankCount();

    // 2099 is one below 2100, the id that gets past this check further down; 1100 is already taken
    // by a bank of the installed catalogue.
    const struct {
        std::string file;
        const char* error; // expected error text
    } refusals[] = {
        {writeOemBank(tmp + "/low", 2099), "This instrument bank is from a full CASTINE product, please run its installer"},
        {writeOemBank(tmp + "/taken", 1100),
         "Another copy of this instrument bank exists here:\n"},
        {tmp + "/none/bank.xml", "Cannot find instrument bank file at "},
    };
    for (const auto& each : refusals) {
        vktstring error;
        bool presets = false;
        EXPECT_EQ(c.oemimport(each.file, error, presets, 0), nullptr) << each.file;
        // rfind with position 0 tests for a prefix, since some messages go on with a path.
        EXPECT_EQ(error.rfind(each.error, 0), 0u) << error;
        EXPECT_FALSE(presets);
    }
    {
        vktstring error;
        bool presets = false;
        // The same clash with 2 as the last argument; checked here is the end of the message,
        // which names the folder of the existing copy.
        c.oemimport(writeOemBank(tmp + "/taken", 1100), error, presets, 2);
        EXPECT_NE(error.find(root + "/Versions\nPlease remove it"), std::string::npos) << error;
    }
    // None of the refusals so far opened a dialog; they speak through the error text alone.
    EXPECT_TRUE(dialogs.messages.empty());

    // A bank file the catalogue already holds is refused before it is opened.
    {
        tessiv::test::LogCapture log;
        vktstring error;
        bool presets = false;
        EXPECT_EQ(c.oemimport(root + "/Versions/versions.xml", error, presets, 0), nullptr);
        EXPECT_EQ(error, "This instrument bank is already registered to that same location");
        EXPECT_EQ(log.count("Bank::open"), 0);
    }

    // Id 2100: the notice, then no registration on this platform.
    const std::string file = writeOemBank(tmp + "/ok", 2100);
    // A preset text shows that the failed registration leaves the caller's error string alone.
    vktstring error = "untouched";
    bool presets = false;
    EXPECT_EQ(c.oemimport(file, error, presets, 0), nullptr);
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(presets);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].first, "Castine Engine");
    EXPECT_EQ(dialogs.messages[0].second,
              "CASTINE will now register Keys & Co into the system.\n"
              "You will be asked for the administrator's credentials");
    EXPECT_EQ(c.getBank(2100), nullptr);
    // 0 means that no bank is known for this path.
    EXPECT_EQ(c.getBankIdForPath(file), 0);
    EXPECT_EQ(c.getBankCount(), banksBefore);
}

} // namespace
