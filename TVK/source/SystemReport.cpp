#include <TVK/SystemReport.h>

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Strings.h>
#include <TVK/TimeUtil.h>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>

namespace {
std::atomic<bool> g_reportPending{true};
std::atomic<long> g_onlineCores{0};

uint64_t megabytes(uint64_t units, uint64_t unitSize) { return units * unitSize / 1048576u; }
} // namespace

void logSystemInfo()
{
    bool pending = true;
    if (!g_reportPending.compare_exchange_strong(pending, false))
        return;

    struct utsname names{};
    if (uname(&names) != 0) {
        logError("Failed to get system info");
    } else {
        logInfo("System : ", names.sysname);
        logInfo("Node   : ", names.nodename);
        logInfo("Release: ", names.release);
        logInfo("Version: ", names.version);
        logInfo("Machine: ", names.machine);
    }

    g_onlineCores.store(sysconf(_SC_NPROCESSORS_ONLN));

    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "XDG_SESSION_TYPE", "GDMSESSION", "TERM"})
        if (const char* value = getenv(name))
            logInfo(name, ": ", value);
    logInfo("TIMER METHOD: gettimeofday()");

    logCPUInfo();
    logEndianness();

    seedRandom(static_cast<unsigned>(time(nullptr)));
    const double r1 = randomUnit();
    const double r2 = randomUnit();
    const double r3 = randomUnit();
    const double r4 = randomUnit();
    logInfo("Testing random numbers: ", r1, " ", r2, " ", r3, " ", r4);

    logInfo("Math assessments--------");
    if (runMathAssessment())
        logInfo("Math assessments passed");
    else
        logInfo("Math assessments FAILED!!!!");

    logInfo("Initialising System Done!");
}

void logCPUInfo(const std::string& cpuinfoPath)
{
    std::map<vktstring, vktstring> fields;
    double speed = 0;
    if (readKeyValueFile(cpuinfoPath, fields, ":", false)) {
        const auto mhz = fields.find("cpu MHz");
        if (mhz == fields.end()) {
            logInfo("------/proc/cpuinfo is in a different format, logging fields out of order");
            for (const auto& [key, value] : fields)
                logInfo(key, ":", value);
            logInfo("------");
        } else {
            if (!mhz->second.empty())
                stringToDouble(mhz->second.c_str(), &speed);
            logInfo("cpu MHz:", mhz->second);
            logInfo("model name:", fields["model name"]);
            logInfo("flags:", fields["flags"]);
        }
    }
    logInfo("Detecting CPU speed: ", speed, " MHz");
    logInfo("Active cores : ", g_onlineCores.load());
}

void logMemoryInfo()
{
    // No paging file or heap registry here: swap stands in for the paging file,
    // RAM plus swap for virtual memory, and the two heap figures are 0.
    struct sysinfo mem{};
    if (sysinfo(&mem) != 0)
        mem = {};
    const uint64_t unit = mem.mem_unit ? mem.mem_unit : 1;
    const uint64_t totalRam = megabytes(mem.totalram, unit);
    const uint64_t freeRam = megabytes(mem.freeram, unit);
    const uint64_t totalSwap = megabytes(mem.totalswap, unit);
    const uint64_t freeSwap = megabytes(mem.freeswap, unit);
    const uint64_t totalVirtual = megabytes(uint64_t(mem.totalram) + mem.totalswap, unit);
    const uint64_t freeVirtual = megabytes(uint64_t(mem.freeram) + mem.freeswap, unit);
    const uint64_t sbhThreshold = 0;
    const uint64_t heaps = 0;
    logInfoAsComposed("\nCurrent Memory footprint:\n",
        totalRam, " total Mbytes of physical memory.\n",
        freeRam, " free  Mbytes of physical memory.\n\n",
        totalSwap, " total Mbytes of paging file.\n",
        freeSwap, " free  Mbytes of paging file.\n\n",
        totalVirtual, " total Mbytes of virtual memory.\n",
        freeVirtual, " free  Mbytes of virtual memory.\n",
        "get_sbh_threshold:", sbhThreshold,
        "\ndistincs process heaps:", heaps, "\n");
}

void getOSPrettyName(std::string& name, const std::string& releasePath)
{
    std::map<vktstring, vktstring> fields;
    if (!readKeyValueFile(releasePath, fields, "=", false))
        return;
    std::string value;
    if (auto it = fields.find("PRETTY_NAME"); it != fields.end() && !it->second.empty())
        value = it->second;
    else if (auto v = fields.find("VERSION"); v != fields.end() && !v->second.empty())
        value = v->second;
    else
        return;
    // Between the first character and the last quote: a lone '"' gives "".
    if (value.front() == '"' && value.back() == '"')
        name = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    else
        name = value;
}
