#include "MessageTexts.h"

namespace tessiv::Vexa {

namespace {
constexpr const char* kAlreadyRegistered = "This instrument bank is already registered to that same location";
constexpr const char* kOtherCopy = "Another copy of this instrument bank exists here:\n%s\nPlease remove it and "
                                   "restart this program before installing it again.";
constexpr const char* kFullProduct = "This instrument bank is from a full CASTINE product, please run its installer";
constexpr const char* kWillRegister = "CASTINE will now register %s into the system.";
constexpr const char* kCredentials = "You will be asked for the administrator's credentials";

constexpr const char* const kRow[kMessageTextCount] = {
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    kAlreadyRegistered, kOtherCopy, kFullProduct, kWillRegister, kCredentials,
    "", "", "", "", "", "", "",
    // 35-37: an SFZ load; 40-52: sample-loading problem codes 0 to 12.
    "Major SFZ Parsing error", "Minor SFZ Parsing error", "No sound asset loaded", "", "",
    "Unknown Error", "OK", "Exception", "Not Found", "Not enough privileges", "Corrupted", "Unsupported",
    "Logic error", "Address space limit reached, please consider the 64bit version", "Wrong version of host",
    "Wrong version of client", "Sub component was not found",
    "Max Engine RAM allocation reached. Consider increassing it in Settings tab",
};
static_assert(sizeof(kRow) / sizeof(kRow[0]) == kMessageTextCount);
} // namespace

#define TESSIV_ROW                                                                                                    \
    {kRow[0],  kRow[1],  kRow[2],  kRow[3],  kRow[4],  kRow[5],  kRow[6],  kRow[7],  kRow[8],  kRow[9],  kRow[10],  \
     kRow[11], kRow[12], kRow[13], kRow[14], kRow[15], kRow[16], kRow[17], kRow[18], kRow[19], kRow[20], kRow[21],  \
     kRow[22], kRow[23], kRow[24], kRow[25], kRow[26], kRow[27], kRow[28], kRow[29], kRow[30], kRow[31], kRow[32],  \
     kRow[33], kRow[34], kRow[35], kRow[36], kRow[37], kRow[38], kRow[39], kRow[40], kRow[41], kRow[42], kRow[43],  \
     kRow[44], kRow[45], kRow[46], kRow[47], kRow[48], kRow[49], kRow[50], kRow[51], kRow[52]}

const char* const messageTexts[kMessageLanguages][kMessageTextCount] = {TESSIV_ROW, TESSIV_ROW, TESSIV_ROW,
                                                                        TESSIV_ROW};
#undef TESSIV_ROW

const char* messageText(int entry, int32_t language)
{
    if (entry < 0 || entry >= kMessageTextCount)
        return "";
    if (language < 0 || language >= kMessageLanguages)
        language = 0;
    return messageTexts[language][entry];
}

} // namespace tessiv::Vexa
