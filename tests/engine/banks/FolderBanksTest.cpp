/*
 * Covers the two banks that are built from folders of .sfz files: 5000 from the user's personal
 * folder and 4000 from the converted files. Each test stages files and stores the folder in the
 * user configuration, then asks the catalogue for the bank, so the setting has to be in place
 * before the scan. Refusals are observed through captured log lines or through the fixture's
 * recorded dialogs.
 */
#include "CatalogueSupport.h"

#include <LogCapture.h>

#include <TVK/Config.h>

#include <filesystem>

using tessiv::Vexa::Bank;
using tessiv::Vexa::BankManager;

namespace {

using FolderBanks = tessiv::test::CatalogueCase;
namespace fs = std::filesystem;

constexpr const char* kDomain = "Tessiv/Castine";

// Writes the same small region text whatever the extension, so the file name alone decides whether
// a file becomes a program.
void touch(const std::string& path) { ASSERT_TRUE(tessiv::test::writeWholeFile(path, "<region> sample=*sine\n")); }

// Program name -> its element 0 path, with the program's id.
std::map<std::string, std::pair<int32_t, std::string>> programsOf(const Bank& bank)
{
    std::map<std::string, std::pair<int32_t, std::string>> out;
    // count(0) is asked first because at(0) would throw for a program without an element 0.
    for (const auto& [name, program] : bank.programs)
        out[name] = {program.id, program.elements.count(0) ? program.elements.at(0).path : "<none>"};
    return out;
}

TEST_F(FolderBanks, PersonalFolderBecomesBank5000AndSurvivesAnEmptyRescan)
{
    const std::string folder = tessiv::test::testDir() + "/home/sfz";
    for (const char* file : {"a.sfz", "sub/b.sfz", "c.SFZ", "d.xml"})
        touch(folder + "/" + file);
    ASSERT_TRUE(setConfigString(kDomain, "user_files_dir", folder, tessiv::CONFIG_USER));

    tessiv::test::LogCapture log;
    Bank* bank = catalogue().getBank(5000);
    ASSERT_TRUE(bank);
    EXPECT_EQ(log.count("about to scan user sfz folder : " + folder), 1);
    EXPECT_EQ(bank->name, "User");
    EXPECT_EQ(bank->vendor, "you");
    EXPECT_EQ(bank->product, "files");
    EXPECT_EQ(bank->folder, folder);
    // Programs are named by their path below the folder without the extension, and ids count up
    // from 0. c.SFZ and d.xml are missing: the extension match is case sensitive.
    EXPECT_EQ(programsOf(*bank), (std::map<std::string, std::pair<int32_t, std::string>>{
                                     {"a", {0, "a.sfz"}}, {"sub/b", {1, "sub/b.sfz"}}}));
    // The element stores a relative path; getElementPath puts the bank's folder in front of it.
    EXPECT_EQ(bank->programs.find("a")->second.getElementPath(0), folder + "/a.sfz");
    EXPECT_EQ(catalogue().getBank(4000), nullptr);

    // Nothing left to play: the bank in the catalogue stays as it was.
    fs::remove(folder + "/a.sfz");
    // c.SFZ and d.xml are still there, so "empty" means no usable .sfz file rather than no files
    // at all.
    fs::remove(folder + "/sub/b.sfz");
    catalogue().addBankFromFolder(5000, folder, "User", "you", "files");
    EXPECT_EQ(log.count("addBankFromFolder id:5000 folder:" + folder + " empty!"), 1);
    // The same pointer as before shows that the bank was neither replaced nor rebuilt, and it
    // still counts two programs whose files are gone.
    EXPECT_EQ(catalogue().getBank(5000), bank);
    EXPECT_EQ(bank->getProgramCount(), 2);

    catalogue().addBankFromFolder(5000, folder + "/gone", "User", "you", "files");
    EXPECT_EQ(log.count("addBankFromFolder root doesnt exist:" + folder + "/gone"), 1);
    catalogue().addBankFromFolder(5000, "", "User", "you", "files");
    EXPECT_EQ(log.count("addBankFromFolder empty root!"), 1);
    EXPECT_EQ(catalogue().getBank(5000), bank);
}

TEST_F(FolderBanks, OneCharacterPersonalFolderCountsAsUnset)
{
    // "/" is a single character, and scanning it would walk the whole file system.
    ASSERT_TRUE(setConfigString(kDomain, "user_files_dir", "/", tessiv::CONFIG_USER));
    EXPECT_EQ(catalogue().getUserFilesPath(), "");
    EXPECT_EQ(catalogue().getBankCount(), 0);
}

TEST_F(FolderBanks, ConversionRebuildsBank4000AndNamesTheProgram)
{
    const std::string tmp = tessiv::test::testDir() + "/tmp";
    const std::string conv = tmp + "/conv";
    touch(conv + "/set.xml");
    touch(conv + "/Old.sfz");
    ASSERT_TRUE(setConfigString(kDomain, "Converted_path", conv, tessiv::CONFIG_USER));

    tessiv::test::LogCapture log;
    ASSERT_TRUE(catalogue().getBank(4000));
    // The scan sets the vendor "You", while the rebuild below sets "You!", which tells the two
    // ways of building bank 4000 apart.
    EXPECT_EQ(catalogue().getBank(4000)->vendor, "You");
    EXPECT_EQ(log.count("about to scan converted sfz folder : " + conv), 1);

    touch(conv + "/Piano/p.sfz");
    // "/tmp/convother" begins with the text "/tmp/conv", so a plain prefix comparison without the
    // separator would accept this file.
    touch(tmp + "/convother/q.sfz");
    vktstring program = "unchanged";
    // A file beside the folder whose name merely starts like it is not the folder's.
    EXPECT_EQ(catalogue().addConvertedSFZFiles(program, {tmp + "/convother/q.sfz", conv + "/set.xml",
                                                         conv + "/Piano/p.sfz", conv + "/Old.sfz"}),
              4000);
    // The first listed file that is an .sfz inside the folder names the program: q.sfz lies
    // outside, set.xml is no .sfz, so Piano/p wins over the later Old.
    EXPECT_EQ(program, "Piano/p");
    EXPECT_EQ(log.count("addBankFromFolder, can't find root in filepath: " + tmp + "/convother/q.sfz"), 1);
    // Fetched again after the rebuild instead of keeping a pointer from before it.
    const Bank* rebuilt = catalogue().getBank(4000);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->vendor, "You!");
    EXPECT_EQ(rebuilt->name, "Converted");
    EXPECT_EQ(rebuilt->programs.count("Piano/p"), 1u);

    program = "unchanged";
    // Without any .sfz in the list the bank id is still returned, but the caller's program name is
    // left as it was.
    EXPECT_EQ(catalogue().addConvertedSFZFiles(program, {conv + "/set.xml"}), 4000);
    EXPECT_EQ(program, "unchanged");
}

TEST_F(FolderBanks, MissingOrUnwritableConvertedFolder)
{
    {
        tessiv::test::LogCapture log;
        vktstring program = "unchanged";
        // With no converted folder configured the call returns -1 and only logs; the user is told
        // by the getConvertedFilesPath(true) call further down.
        EXPECT_EQ(catalogue().addConvertedSFZFiles(program, {"/x/p.sfz"}), -1);
        EXPECT_EQ(log.count("BankManager::addConvertedSFZFiles major logic error"), 1);
        EXPECT_EQ(program, "unchanged");
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(catalogue().getConvertedFilesPath(true), "");
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0], (std::pair<vktstring, vktstring>{
                                           "CASTINE File Importer", "No converted files path, go to Settings to set one."}));
    }
    // Tests may run as root, which writes anywhere: a regular file is what cannot take one.
    const std::string file = tessiv::test::testDir() + "/tmp/plain";
    touch(file);
    ASSERT_TRUE(setConfigString(kDomain, "Converted_path", file, tessiv::CONFIG_USER));
    tessiv::test::LogCapture log;
    EXPECT_EQ(catalogue().getConvertedFilesPath(false), "");
    EXPECT_EQ(log.count("User config folder unavailable " + file), 1);
}

TEST_F(FolderBanks, ChoosersStoreTheChosenFolders)
{
    const std::string tmp = tessiv::test::testDir() + "/tmp";
    const std::string plainFile = tmp + "/plain";
    touch(plainFile);
    fs::create_directories(tmp + "/x/CastineConverted/deeper");
    fs::create_directories(tmp + "/conv");
    const struct {
        bool converted;
        // What the folder dialog hands back; an empty list stands for a cancelled choice, and of
        // several folders the first is stored.
        std::vector<vktstring> answer;
        const char* message; // null: stored
        // For converted files "CastineConverted" is added to the choice, so "/conv/" becomes
        // "/conv/CastineConverted" without a doubled slash. A choice already below a folder of
        // that name is stored unchanged.
        std::string stored;
    } cases[] = {
        {false, {}, "No folder selected", ""},
        {false, {"/"}, "Folder is not valid", ""},
        {false, {tmp + "/mine", tmp + "/other"}, nullptr, tmp + "/mine"},
        {true, {}, "No folder selected", ""},
        {true, {plainFile}, "Folder is not writable", ""},
        {true, {tmp + "/conv/"}, nullptr, tmp + "/conv/CastineConverted"},
        {true, {tmp + "/x/CastineConverted/deeper"}, nullptr, tmp + "/x/CastineConverted/deeper"},
    };
    for (const auto& each : cases) {
        const char* key = each.converted ? "Converted_path" : "user_files_dir";
        SCOPED_TRACE(std::string(key) + " " + (each.answer.empty() ? "<none>" : each.answer[0]));
        // The configuration outlives a row, so the key is removed to keep an earlier row's folder
        // from passing as this row's result.
        removeConfigKey(kDomain, key, tessiv::CONFIG_USER);
        dialogs.messages.clear();
        int changes = 0;
        auto changed = [&changes] { ++changes; };
        // True only says that the chooser was opened. The choice is judged when dialogs.answer
        // delivers it, so rows that end in a refusal return true here as well.
        EXPECT_TRUE(each.converted ? catalogue().chooseConvertedFilesFolder(&dialogs, changed)
                                   : catalogue().chooseUserFilesFolder(&dialogs, changed));
        EXPECT_EQ(dialogs.chooserTitle, each.converted ? "Please select a destination for converted files"
                                                       : "Please choose your personal SFZ files folder");
        dialogs.answer(each.answer);

        vktstring stored;
        const bool has = getConfigString(kDomain, key, stored, tessiv::CONFIG_USER);
        if (each.message) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0], (std::pair<vktstring, vktstring>{"CASTINE", each.message}));
            EXPECT_FALSE(has);
            // A refused folder must not trigger the change callback, as nothing was stored.
            EXPECT_EQ(changes, 0);
        } else {
            EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_EQ(stored, each.stored);
            EXPECT_EQ(changes, 1);
            // The converted folder has to exist on disk afterwards. The personal one need not:
            // "/mine" is never created here.
            EXPECT_TRUE(fs::is_directory(each.stored) || !each.converted);
        }
    }
}

TEST_F(FolderBanks, ThirdPartySettingIsStoredNotRead)
{
    catalogue().setImportThirdPartySFZ(1);
    EXPECT_EQ(catalogue().getImportThirdPartySFZ(), 1);
    int32_t stored = 0;
    EXPECT_TRUE(getConfigInt(kDomain, "import_3rdparty_sfz_files", stored, tessiv::CONFIG_USER));
    EXPECT_EQ(stored, 1);
    // The next catalogue() call works on a new manager, which starts at 0 although the
    // configuration still holds 1.
    BankManager::destroy();
    EXPECT_EQ(catalogue().getImportThirdPartySFZ(), 0);
}

} // namespace
