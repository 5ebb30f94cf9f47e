// Where the fake plug-ins are built, and a way to stage some into a plug-in folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessiv::test {

inline std::string fakeLibrary(const std::string& name)
{
    return std::string(FAKE_PLUGIN_DIR) + "/" + name + ".so";
}

// Copies the named fakes into the folder (created) and returns it.
inline std::string stageFakes(const std::string& folder, const std::vector<std::string>& names)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    for (const std::string& name : names)
        fs::copy_file(fakeLibrary(name), folder + "/" + name + ".so", fs::copy_options::overwrite_existing);
    return folder;
}

} // namespace tessiv::test
