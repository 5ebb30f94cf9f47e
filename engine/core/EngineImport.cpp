// File import by extension, converters for foreign formats, dropped URLs and
// opening addresses with the desktop.
//
// Everything here runs on the user-interface thread, except the transfer of a dropped
// link, which the worker thread runs; a converter run takes as long as it takes,
// bounded by its time-out. Files that come from outside (dropped URLs, converter
// output) are written only where the engine chose, never where a name points.
#include "Engine.h"
#include "RefusalReason.h"

#include <BankManager.h>
#include <ISlotDetails.h>
#include <ProgramRequest.h>
#include <Setup.h>

#include <TVK/Config.h>
#include <TVK/Desktop.h>
#include <TVK/Download.h>
#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/WorkerThread.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessiv::Vexa {

namespace {

constexpr const char* kEngineDomain = "Tessiv/Castine";
// A converter that has not finished by then is taken as hung and killed.
constexpr int kConverterTimeoutSeconds = 300;
// Larger downloads are cut off; nothing the engine imports comes near it.
constexpr uint64_t kMaxDownloadBytes = uint64_t(1) << 30;
// Name clashes in the Downloads folder are numbered up to this.
constexpr int kDownloadNameTries = 100;

vktstring lowered(const vktstring& text)
{
    vktstring out;
    toLowerCase(text, out);
    return out;
}

bool systemConverter(const vktstring& key, vktstring& converter)
{
    if (key.empty())
        return false;
    return getConfigStringAtPath(kEngineDomain, {"Converters", key}, converter, tessiv::CONFIG_SYSTEM);
}

bool isExecutableFile(const vktstring& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

vktstring realPath(const vktstring& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? vktstring(resolved) : vktstring();
}

// A program of no bank is found by an absolute path only, and a bank's programs are
// compared by their absolute element paths: a path relative to the host's working
// folder is made absolute, and "." and ".." segments are resolved by name.
vktstring absoluteFilePath(const vktstring& path)
{
    vktstring full = path;
    if (isRelativePath(path)) {
        char folder[PATH_MAX];
        if (!::getcwd(folder, sizeof folder))
            return path;
        full = vktstring(folder) + "/" + path;
    }
    std::vector<vktstring> segments;
    size_t start = 1;
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == vktstring::npos)
            end = full.size();
        const vktstring segment = full.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    vktstring out;
    for (const vktstring& segment : segments)
        out += "/" + segment;
    return out.empty() ? vktstring("/") : out;
}

enum class RunResult { Finished, NotStarted, TimedOut };

// fork + execv, no shell: the arguments reach the program as they are. Waits for
// the child with a time-out and kills it after that.
RunResult runProgram(const std::vector<vktstring>& arguments, int timeoutSeconds)
{
    std::vector<char*> argv;
    for (const vktstring& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return RunResult::NotStarted;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: the host may be threaded.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        ::close_range(3, ~0u, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD: the host reaps children itself; the converter has ended.
        if (done == pid || (done < 0 && errno != EINTR))
            return RunResult::Finished;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return RunResult::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The last path segment of a URL as a plain file name: no query or fragment,
// only letters, digits, ".", "-" and "_", and no leading dot.
vktstring downloadName(const vktstring& url)
{
    vktstring rest = url.substr(url.find("://") + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t slash = rest.find('/');
    vktstring name = slash == vktstring::npos ? vktstring() : rest.substr(rest.rfind('/') + 1);
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '-' && c != '_')
            c = '_';
    }
    while (!name.empty() && name[0] == '.')
        name.erase(0, 1);
    if (name.size() > 200)
        name.erase(0, name.size() - 200);
    return name.empty() ? vktstring("download") : name;
}

// "name.ext", "name-2.ext", "name-3.ext", ...
vktstring numberedName(const vktstring& name, int n)
{
    if (n == 1)
        return name;
    const size_t dot = name.rfind('.');
    const vktstring suffix = "-" + std::to_string(n);
    return dot == vktstring::npos ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
}

// A write-only stream over a descriptor that fails once the cap is passed, so a
// transfer writing into it ends there.
struct CappedFile {
    int fd;
    uint64_t written;
};

ssize_t cappedWrite(void* cookie, const char* data, size_t size)
{
    auto* file = static_cast<CappedFile*>(cookie);
    if (size > kMaxDownloadBytes - file->written) {
        errno = EFBIG;
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(file->fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    file->written += done;
    return ssize_t(done);
}

int cappedClose(void* cookie)
{
    auto* file = static_cast<CappedFile*>(cookie);
    const int result = ::close(file->fd);
    delete file;
    return result;
}

FILE* openCapped(int fd)
{
    auto* file = new CappedFile{fd, 0};
    cookie_io_functions_t functions{};
    functions.write = cappedWrite;
    functions.close = cappedClose;
    FILE* stream = ::fopencookie(file, "w", functions);
    if (!stream) {
        ::close(fd);
        delete file;
    }
    return stream;
}

bool hasScheme(const vktstring& text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text) {
        if (c == ':')
            return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

} // namespace

bool Engine::importFileFrom(uint64_t dataId, const vktstring& path, bool dropped, bool downloaded)
{
    const void* self = static_cast<const void*>(this);
    logInfo(self, " Engine importFile:", path, " on slot:", dataIdSlot(dataId), " nr:", dropped ? 1 : 0);
    const vktstring extension = lowered(getFileExtension(path));
    int32_t flag = 0;

    if (extension == "sfz") {
        if (!m_setup || !m_setup->getIntProperty("import_sfz", flag) || flag == 0) {
            logError("CASTINE Import: this product plays no SFZ files: ", path);
            return false;
        }
        const vktstring file = absoluteFilePath(path);
        ProgramRequest installed;
        BankManager* banks = BankManager::instance();
        if (banks && banks->findProgramForFile(file, installed)) {
            logWarning("User has imported a file from an installed bank!");
            return runCommand(dataId, "load", installed.name, installed.bankId);
        }
        return runCommand(dataId, "load", file, -1);
    }
    // Each load answers whether the slot took the file: a refused one is a failed import.
    if (extension == "castineg")
        return runCommand(dataId, "load", path, -1);
    if (extension == "scl")
        return runCommand(dataId, "load:scl", path, 0);
    if (extension == "castine" || extension == "fxb" || extension == "fxp")
        return setChunkFile(path);
    if (extension == "castinex")
        return load_session(path, int32_t(dataIdSlot(dataId)));
    if (extension == "castinep")
        return runCommand(dataId, "load:castinep", path, -1);
    if (extension == "xml" && path.find("bank.xml") != vktstring::npos) {
        // A bank installs programs for good; only the user's own files may do that.
        if (downloaded) {
            logError(self, " a downloaded bank file is not installed: ", path);
            return false;
        }
        return installBank(dataId, path);
    }
    return importOtherFile(dataId, path, extension);
}

bool Engine::installBank(uint64_t dataId, const vktstring& path)
{
    int32_t flag = 0;
    if (!m_setup || !m_setup->getIntProperty("import_bank", flag) || flag == 0) {
        logError("CASTINE Import: this product installs no bank files: ", path);
        return false;
    }
    BankManager* banks = BankManager::instance();
    if (!banks)
        return false;
    vktstring error;
    bool presetsAdded = false;
    Bank* bank = banks->oemimport(path, error, presetsAdded, m_setup->currentLanguage);
    if (!bank) {
        // The message may go to no view at all: the log keeps the reason.
        logError("CASTINE Bank Installer: cannot install ", path, ": ",
                 error.empty() ? vktstring("the bank file was refused") : error);
        messageToViews(dataId, "CASTINE Bank Installer", error);
        return false;
    }
    m_messageShare.set(ASYNCM_BANK_LIST_DIRTY, 1);
    if (presetsAdded)
        m_messageShare.set(ASYNCM_PRESET_LIST_DIRTY, 1);
    messageToViews(dataId, "CASTINE Bank Installer", "Successfully Installed " + bank->getProperty("name"));
    if (bank->getProgramCount() > 0) {
        const vktstring first = bank->programs.begin()->first;
        const int32_t bankId = bank->id;
        logInfo("bank installed, loading first member: ", first);
        // The bank is installed either way: a first program that fails to load has its own line.
        onCTRLCommand(dataId, "load", first, bankId);
    }
    return true;
}

bool Engine::importOtherFile(uint64_t dataId, const vktstring& path, const vktstring& extension)
{
    const vktstring localTarget = m_setup ? m_setup->getProperty("localImportTarget") : vktstring();
    if (!localTarget.empty()) {
        // Without the unit that reads such files (another kind of program, an empty
        // slot) the file would be taken and nothing would play it.
        const uint16_t slot = dataIdSlot(dataId);
        ISlotDetails* instrument = dataIdCategory(dataId) <= 2 && slot < instrumentSlots.size()
            ? instrumentSlots[slot] : nullptr;
        if (!instrument || !instrument->hasTargetUnit(localTarget)) {
            const vktstring message = "Cannot import " + getFileName(path) + ": the program in this slot does not play "
                + extension + " files";
            messageToViews(dataId, "CASTINE Import", message);
            logError("CASTINE Import: ", message);
            return false;
        }
        RefusalReason reason;
        if (runCommand(dataId, "load:file|" + localTarget, path, -1))
            return true;
        // The unit has logged why as an error; the user sees the cause it gave.
        const vktstring message = "Cannot import " + getFileName(path) + ": " +
            (reason.text().empty() ? vktstring("the program in this slot cannot read it") : reason.text());
        messageToViews(dataId, "CASTINE Import", message);
        logInfo("CASTINE Import: ", message);
        return false;
    }
    vktstring converter;
    vktstring key;
    if (!findConverter(path, converter, key) || converter.empty()) {
        messageToViews(dataId, "CASTINE Import", "Nothing registered to read files with extension '" + extension + "'");
        logError("CASTINE Import nothing registered to read this format");
        return false;
    }
    if (converter[0] == '*') {
        const vktstring value = converter + "|" + path;
        logInfo("using plugin based importer: ", value);
        return runCommand(dataId, "load", value, -1);
    }
    vktstring result;
    vktstring error;
    int32_t bankId = -1;
    if (!runConverter(converter, key, path, result, bankId, error)) {
        const vktstring message = "Cannot import " + getFileName(path) + "\n" + error;
        messageToViews(dataId, "CASTINE Import", message);
        logError("CASTINE Import: ", message);
        return false;
    }
    // The converted files joined their bank whether or not the slot takes the first one.
    m_messageShare.set(ASYNCM_BANK_LIST_DIRTY, 1);
    return runCommand(dataId, "load", result, bankId);
}

bool Engine::findConverter(const vktstring& path, vktstring& converter, vktstring& extension)
{
    extension = lowered(getFileExtension(path));
    if (systemConverter(extension, converter))
        return true;
    // Module files often carry their type in front: "mod.title".
    const vktstring name = removeFileExtension(getFileName(path));
    if (name.size() == 2 || name.size() == 3) {
        logWarning("Amiga file? ", path, " trying to swap extensions");
        const vktstring swapped = lowered(name);
        if (systemConverter(swapped, converter)) {
            extension = swapped;
            return true;
        }
        logWarning("Tough luck here as well");
    } else {
        logWarning("Did not find a suitable converter for extension ", extension);
    }
    return false;
}

bool Engine::runConverter(const vktstring& converter, const vktstring& extension, const vktstring& path,
                          vktstring& result, int32_t& bankId, vktstring& error)
{
    bankId = -1;
    if (isRelativePath(converter) || !fileExists(converter)) {
        error = "Converter not found at " + converter;
        logError(error);
        return false;
    }
    if (!isExecutableFile(converter)) {
        error = "Converter is not an executable file: " + converter;
        logError(error);
        return false;
    }
    BankManager* banks = BankManager::instance();
    const vktstring folder = banks ? banks->getConvertedFilesPath(false) : vktstring();
    if (folder.empty()) {
        logError("Converted files location not set");
        error.clear();
        return false;
    }
    const vktstring destination = folder + "/" + extension;
    if (isRelativePath(destination) || (!folderExists(destination) && createFolder(destination) != 0)) {
        error = "Cannot create folder " + destination;
        logError(error);
        return false;
    }
    const vktstring input = realPath(path);
    if (input.empty()) {
        error = "Cannot read " + path;
        logError(error);
        return false;
    }
    // Made before the run, so the converter writes into a file the engine owns.
    const vktstring resultFile = makeTempFilePath(".castinec");
    if (resultFile.empty()) {
        error = "Converter communication error";
        return false;
    }

    logInfo("running converter ", converter, " for ", input);
    const RunResult run = runProgram({converter, input, destination, resultFile}, kConverterTimeoutSeconds);
    if (run != RunResult::Finished) {
        deleteFile(resultFile);
        error = run == RunResult::TimedOut ? "Converter did not finish within " +
                                                 std::to_string(kConverterTimeoutSeconds) + " seconds"
                                           : vktstring("Converter could not be started");
        logError(error, ": ", converter);
        return false;
    }

    // An empty result file means the converter wrote nothing: look for its output.
    if (getFileSize(resultFile) > 0) {
        std::vector<vktstring> lines;
        const bool read = readLines(resultFile, lines);
        deleteFile(resultFile);
        for (vktstring& line : lines)
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
        if (!read || lines.empty() || lines[0].empty()) {
            error = "Converter communication error";
            return false;
        }
        if (lines[0][0] == '*') {
            error = lines[0].substr(1);
            return false;
        }
        bankId = banks->addConvertedSFZFiles(result, lines);
        return true;
    }
    deleteFile(resultFile);
    vktstring beside;
    toForwardSlashes(removeFileExtension(path) + ".sfz", beside);
    if (fileExists(beside)) {
        result = beside;
        return true;
    }
    const vktstring inDestination = destination + "/" + removeFileExtension(getFileName(path)) + ".sfz";
    if (fileExists(inDestination)) {
        result = inDestination;
        return true;
    }
    error = "Converter was unsuccessful.";
    return false;
}

// What the UI thread prepared and the worker's result. The worker writes `downloaded`
// before it moves `state` to done; whichever side comes second (the worker after the
// engine gave up, or the engine after a finished transfer it no longer wants)
// deletes the file.
struct UrlDownload {
    enum State { kRunning, kDone, kAbandoned };
    uint64_t dataId = 0;
    vktstring url;
    vktstring path;
    FILE* file = nullptr;
    bool downloaded = false;
    std::atomic<int> state{kRunning};
};

namespace {

// The transfer on the worker thread; it deletes itself, since the engine may be gone
// by the time the transfer ends.
class UrlDownloadJob : public tessiv::WorkerUnit {
public:
    explicit UrlDownloadJob(std::shared_ptr<UrlDownload> download) : m_download(std::move(download)) {}
    ~UrlDownloadJob() override
    {
        // Dropped unrun when the worker stopped: the file is closed and given up.
        if (m_download->file) {
            std::fclose(m_download->file);
            m_download->file = nullptr;
            finish(false);
        }
    }

    void handleRequest(int32_t, void*, const std::atomic<int32_t>*) override
    {
        FILE* file = m_download->file;
        m_download->file = nullptr;
        finish(downloadURLToFile(file, m_download->url));
        delete this;
    }

    static void release(uint64_t, void* data) { delete static_cast<UrlDownloadJob*>(data); }

private:
    void finish(bool downloaded)
    {
        m_download->downloaded = downloaded;
        if (m_download->state.exchange(UrlDownload::kDone, std::memory_order_acq_rel) == UrlDownload::kAbandoned)
            deleteFile(m_download->path);
    }

    std::shared_ptr<UrlDownload> m_download;
};

} // namespace

void Engine::dropURL(uint64_t dataId, const vktstring& url)
{
    const void* self = static_cast<const void*>(this);
    logInfo(self, " Engine dropURL:", url);
    const vktstring scheme = lowered(url.substr(0, url.find("://")));
    if (url.find("://") == vktstring::npos || (scheme != "http" && scheme != "https")) {
        logError(self, " Engine dropURL: only http and https addresses are downloaded: ", url);
        return;
    }
    if (m_userDataFolder.empty()) {
        logError(self, " Engine dropURL: no user data folder");
        return;
    }
    const vktstring folder = m_userDataFolder + "/Downloads";
    if (createFolder(folder) != 0) {
        logError(self, " Engine dropURL: cannot create ", folder);
        return;
    }
    // A fresh file of our own: never one that exists, never through a link.
    const vktstring name = downloadName(url);
    vktstring path;
    int fd = -1;
    for (int n = 1; n <= kDownloadNameTries && fd < 0; ++n) {
        path = folder + "/" + numberedName(name, n);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    logInfo(self, " Engine dropURL temp:", path);
    if (fd < 0) {
        logError(self, " can't create tempfile!");
        return;
    }
    auto download = std::make_shared<UrlDownload>();
    // The editor names the slot under its command category, which addresses no slot:
    // the file goes to that instrument slot as a dropped file does.
    download->dataId = dataIdCategory(dataId) == 9 ? makeDataId(2, dataIdSlot(dataId), 146) : dataId;
    download->url = url;
    download->path = path;
    download->file = openCapped(fd);
    m_downloads.push_back(download);
    auto* job = new UrlDownloadJob(download);
    // A worker that has stopped runs nothing more: the job closes its file and gives
    // the download up, and the next update deletes the file.
    if (!tessiv::WorkerThread::instance()->addToRequestQueue(job, 0, job, &UrlDownloadJob::release, 0)) {
        logError(self, " Engine dropURL: the worker has stopped; ", url, " is not downloaded");
        delete job;
    }
}

void Engine::finishDownloads()
{
    for (auto it = m_downloads.begin(); it != m_downloads.end();) {
        const std::shared_ptr<UrlDownload> download = *it;
        if (download->state.load(std::memory_order_acquire) != UrlDownload::kDone) {
            ++it;
            continue;
        }
        it = m_downloads.erase(it);
        bool imported = false;
        if (download->downloaded)
            imported = importFileFrom(download->dataId, download->path, true, true);
        // The slot and the session keep the path of what was imported.
        if (!imported)
            deleteFile(download->path);
    }
}

void Engine::updateViews()
{
    finishDownloads();
    Model::updateViews();
}

void Engine::abandonDownloads()
{
    // A transfer still running deletes its own file when it ends.
    for (const std::shared_ptr<UrlDownload>& download : m_downloads)
        if (download->state.exchange(UrlDownload::kAbandoned) == UrlDownload::kDone)
            deleteFile(download->path);
    m_downloads.clear();
}

void Engine::launchURL(const vktstring& url)
{
    static const vktstring kBase = "file://localhost/$base_dir";
    vktstring target = url;
    if (target.compare(0, kBase.size(), kBase) == 0)
        target = "file://localhost/" + m_productFolder + target.substr(kBase.size());

    // Local files only from inside the product folder.
    const bool fileURL = hasScheme(target) && lowered(target.substr(0, 5)) == "file:";
    if (fileURL || (!hasScheme(target) && !target.empty() && target[0] != '-')) {
        vktstring local = target;
        if (fileURL && !localPathOfFileURL(target, local)) {
            logError("launch_url refused, not a local file address: ", url);
            return;
        }
        const vktstring resolved = realPath(local);
        const vktstring product = realPath(m_productFolder);
        if (resolved.empty() || product.empty() || resolved.compare(0, product.size() + 1, product + "/") != 0) {
            logError("launch_url refused, outside the product folder: ", url);
            return;
        }
    }
    if (!openURL(target))
        logError("launch_url refused: ", url);
}

} // namespace tessiv::Vexa
