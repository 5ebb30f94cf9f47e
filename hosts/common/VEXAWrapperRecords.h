// The client's records that cross into the engine, kept out of the public header.
#pragma once

#include "EngineBoundary.h"
#include "VEXAWrapper.h"

#include <map>
#include <string>

namespace tessiv {

struct VEXAWrapper::Records {
    EngineOpenRecord open;
    ProductInfoRecord product;
    EngineInfoRecord info;
    HostCallbackRecord callback;
    PresetGroupListRecord presetList;
    bool presetListFetched = false;
    std::map<std::string, PresetListRecord*> presetDetails;
    BankListRecord bankList;
    std::map<int32_t, ProgramListRecord*> bankPrograms;
};

} // namespace tessiv
