#include "FakeCastine.h"

#include <TVK/Config.h>
#include <TVK/Paths.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {
template <typename Fn>
Fn bind(void* handle, const char* name)
{
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr)
        throw std::runtime_error(std::string("fake_castine lacks ") + name);
    return fn;
}
} // namespace

FakeCastine::FakeCastine()
{
    m_handle = dlopen(path(), RTLD_NOW);
    if (m_handle == nullptr)
        throw std::runtime_error(std::string("cannot load fake_castine: ") + dlerror());
    m_setResult = bind<FakeCastineSetResultFn>(m_handle, "fakeCastineSetResult");
    m_setParameter = bind<FakeCastineSetParameterFn>(m_handle, "fakeCastineSetParameter");
    m_parameterInfo = bind<FakeCastineParameterInfoFn>(m_handle, "fakeCastineParameterInfo");
    m_raise = bind<FakeCastineRaiseFn>(m_handle, "fakeCastineRaise");
    m_log = bind<FakeCastineLogFn>(m_handle, "fakeCastineLog");
    m_reset = bind<FakeCastineResetFn>(m_handle, "fakeCastineReset");
    m_clearLog = bind<FakeCastineClearLogFn>(m_handle, "fakeCastineClearLog");
    m_setQuiet = bind<FakeCastineSetQuietFn>(m_handle, "fakeCastineSetQuiet");
    m_pokeView = bind<FakeCastinePokeViewFn>(m_handle, "fakeCastinePokeView");
    m_closeViewPipe = bind<FakeCastineClosePipeFn>(m_handle, "fakeCastineCloseViewPipe");
    m_engineCount = bind<FakeCastineCountFn>(m_handle, "fakeCastineEngineCount");
    m_viewCount = bind<FakeCastineCountFn>(m_handle, "fakeCastineViewCount");
    m_reset();
}

FakeCastine::~FakeCastine()
{
    if (m_handle != nullptr)
        dlclose(m_handle);
}

const char* FakeCastine::path()
{
    return FAKE_CASTINE_PATH;
}

namespace {
// The system level is never created by the configuration store itself.
bool setSystemString(const std::string& domain, const std::string& key, const std::string& value)
{
    const std::string file = getSystemConfigPath(domain);
    std::string folder;
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
        folder = file.substr(0, at);
        mkdir(folder.c_str(), 0755);
    }
    return setConfigString(domain, key, value, tessiv::CONFIG_SYSTEM);
}
} // namespace

void FakeCastine::stage(const std::string& product, const std::string& productFolder, const std::string& enginePath)
{
    if (!enginePath.empty())
        setSystemString("Tessiv/Castine", "path", enginePath);
    if (!productFolder.empty()) {
        mkdir(productFolder.c_str(), 0755);
        setSystemString("Tessiv/" + product, "base_dir", productFolder);
    }
}

std::vector<std::string> FakeCastine::lines(const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}
