// Every reader of a file a user, a session, a product or a host names gets a FIFO, a
// folder, a socket, /dev/zero and a dangling link in place of its file: each must
// answer at once with an error line naming the path, and none may block.
#include "AudioFileFactory.h"
#include "Bank.h"
#include "DatabaseHandler.h"
#include "InternalReader.h"
#include "Plugin.h"
#include "Preset.h"
#include "ProgramInternal.h"
#include "Reader.h"
#include "SFZPreprocessor.h"
#include "Save.h"
#include "StateFile.h"
#include "midifile/MIDIFile.h"
#include "opk/OPKEmu.h"

#include <TVK/ScalaFile.h>

#include <BadPaths.h>
#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using tessiv::test::BadPath;
using namespace tessiv::Vexa;

namespace {

// Runs a table of file readers against paths that are no regular files. Each entry turns one
// reader's own way of reporting failure into a single bool, true when the path was taken as a
// file. The test makes the bad paths under the name the entry gives, runs the read under a watch
// for blocking, and then looks in a fresh log capture for the error line. Samples go through one
// shared factory, which the fixture starts before the test and destroys after it.
struct FileReader {
    const char* name;
    const char* fileName; // extension-driven readers take the route of a real file so named
    std::function<bool(const std::string& path)> read; // true when it took the path as a file
};

bool openSample(const std::string& path, std::uint32_t mode)
{
    auto* factory = tessiv::QUDA::Factory::instance();
    AudioFileInfo info;
    AudioFileHandle* handle = factory->open(path.c_str(), info, mode);
    // Closed whether or not the open succeeded; the return below only compares the pointer.
    factory->close(handle);
    return handle != nullptr;
}

// Silence for the chip-music reader, which wants somewhere to send its writes.
struct NoChips : MediaCallback {
    void onWrite(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
};

bool openChipMusic(const std::string& path)
{
    // Declared before the reader that is given its address, so it is destroyed after it.
    NoChips chips;
    VGM::Reader reader(&chips, nullptr);
    return reader.open(path);
}

// An SFZ file that is fine itself and includes the bad path.
bool includeSFZ(const std::string& path)
{
    // Lies beside the "bad" folder, not in it, and is written again for each bad path.
    const std::string main = tessiv::test::testDir() + "/main.sfz";
    EXPECT_TRUE(tessiv::test::writeWholeFile(main, "<region> #include \"" + path + "\" lokey=1\n"));
    std::string out, log, errors;
    SFZDefines defines;
    TextEncoding encoding = UE_UTF8;
    // An error from the include counts as a refusal even if the call itself returns true for the
    // outer file, so both results are needed.
    return preprocessSFZ(main, out, defines, encoding, &log, &errors) && errors.empty();
}

// The host service through which the convolution effects read their impulse responses.
bool openImpulseResponse(const std::string& path)
{
    Plugin owner;
    // The callback carries the owning plugin next to the function, in the way the dispatcher is
    // called below.
    PluginHostCallback callback{&Plugin::host_dispatch1, static_cast<Plugin*>(&owner)};
    // Zeroed so that a dispatcher which leaves the result alone counts as not having opened the
    // file.
    PluginAudioFileRequest request{};
    request.version = 2;
    request.path = path.c_str();
    request.sampleRate = 48000.0;
    Plugin::host_dispatch1(&callback, host_open_audiofile, 0, &request);
    // Read before the close request, which gets the same record and so cannot affect the answer.
    const bool opened = request.result == 1;
    Plugin::host_dispatch1(&callback, host_close_audiofile, 0, &request);
    return opened;
}

const std::vector<FileReader>& readers()
{
    // Built on the first call and kept, so the reference handed out stays valid. Several entries
    // share a file name and differ in the mode or the reader they use.
    static const std::vector<FileReader> table{
        {"state file", "song.castine",
         [](const std::string& path) {
             std::vector<uint8_t> bytes;
             // A false return with an empty error is reported as taken, so this reader must also
             // say why it refused.
             std::string error;
             return tessiv::readStateFile(path, bytes, error) || error.empty();
         }},
        {"MIDI file", "song.mid", [](const std::string& path) { return tessiv::MIDIFile(path).load(); }},
        {"WAV sample, streamed", "a.wav", [](const std::string& path) { return openSample(path, OPEN_STREAM); }},
        {"WAV sample, in memory", "a.wav", [](const std::string& path) { return openSample(path, OPEN_IN_MEMORY); }},
        {"WAV sample, mapped", "a.wav", [](const std::string& path) { return openSample(path, OPEN_MAPPED); }},
        {"FLAC sample", "a.flac", [](const std::string& path) { return openSample(path, OPEN_STREAM); }},
        {"W64 sample", "a.w64", [](const std::string& path) { return openSample(path, OPEN_STREAM); }},
        {"raw sample", "sample-0000102C.audio", [](const std::string& path) { return openSample(path, OPEN_STREAM); }},
        {"internal sample reader", "a.wav",
         [](const std::string& path) {
             AudioFileInfo info;
             tessiv::QUDA::Private* p = tessiv::QUDA::openAudioFile(path.c_str(), &info, OPEN_STREAM);
             // The close entry is called for a refused file as well, with the null that
             // openAudioFile returned.
             tessiv::QUDA::internalReaderEntries().close(p);
             return p != nullptr;
         }},
        {"SFZ file", "piano.sfz",
         [](const std::string& path) {
             std::string out, log, errors;
             SFZDefines defines;
             TextEncoding encoding = UE_UTF8;
             return preprocessSFZ(path, out, defines, encoding, &log, &errors);
         }},
        {"SFZ include", "common.sfzh", includeSFZ},
        {"bank file", "Bank.xml",
         [](const std::string& path) {
             tessiv::Vexa::Bank bank;
             vktstring error;
             return bank.open(path, error);
         }},
        {"program file", "Program.xml",
         [](const std::string& path) {
             tessiv::Vexa::ProgramInternal program;
             // The load must also have produced a first element; a true return without one counts
             // as refused.
             return program.loadFile(path) && program.getFirstElement();
         }},
        {"preset file", "Sound.castinex",
         [](const std::string& path) {
             tessiv::Vexa::Preset preset;
             return preset.open(path) && !preset.loadFailed();
         }},
        {"save file", "Sound.castinex",
         [](const std::string& path) {
             tessiv::Vexa::Save save;
             // The result of open is not looked at. A version other than zero is the sign that a
             // document was read.
             save.open(path);
             return save.getVersion() != 0;
         }},
        {"Scala file", "tuning.scl", [](const std::string& path) { return ScalaFile(path, 60).load(); }},
        {"impulse response", "hall.wav", openImpulseResponse},
        {"chip-music file", "song.vgm", openChipMusic},
        {"compressed chip-music file", "song.vgz", openChipMusic},
        {"chip-music markup", "song.vgmx", openChipMusic},
        {"chip-music import", "song.dro", openChipMusic},
        {"ZIP archive", "songs.zip", openChipMusic},
        {"7-Zip archive", "songs.7z", openChipMusic},
        {"drum sample file", "drums.wav",
         [](const std::string& path) {
             std::vector<int16_t> samples;
             return OPK_loadDrumFile(path.c_str(), samples);
         }},
        {"preset database", "presets.db",
         [](const std::string& path) { return tessiv::Vexa::DatabaseHandler().initialize(path); }},
    };
    return table;
}

class OutsideFiles : public ::testing::Test {
protected:
    void SetUp() override { tessiv::QUDA::Factory::instance()->init("libsndfile.so.1"); }
    void TearDown() override { tessiv::QUDA::Factory::destroy(); }
};

TEST_F(OutsideFiles, EveryReaderRefusesWhatIsNoRegularFileWithoutBlocking)
{
    for (const FileReader& reader : readers()) {
        // The whole set is made once for each reader and is also handed to the blocking check,
        // along with the path being read.
        const std::vector<BadPath> bad = tessiv::test::makeBadPaths(reader.fileName);
        for (const BadPath& p : bad) {
            const std::string label = std::string(reader.name) + " given " + p.kind;
            SCOPED_TRACE(label);
            // A new capture for each path, so that an error line from the path before cannot
            // satisfy the search below.
            tessiv::test::LogCapture log;
            EXPECT_FALSE(tessiv::test::readsWithoutBlocking([&] { return reader.read(p.path); }, bad, label));
            bool named = false;
            // One line must meet both conditions. Searching backwards from position 0 matches "E:"
            // only at the start of the line, so a warning that names the path does not count, nor
            // does an error without the path.
            for (const std::string& line : log.lines())
                named = named || (line.rfind("E:", 0) == 0 && line.find(p.path) != std::string::npos);
            EXPECT_TRUE(named) << log.text();
        }
        // Clears the folder before the next reader, whose file name may be the same: five entries
        // use a.wav and two use Sound.castinex.
        std::filesystem::remove_all(tessiv::test::testDir() + "/bad");
    }
}

} // namespace
