// What a plug-in module tells its engine-library client about the product it
// carries. Each module keeps one static, read-only instance.
#pragma once

#include <cstdint>

// The maker's full company name as products give it; configuration domains and
// per-user folders use the short word in its place.
inline constexpr const char* kVendorFullName = "Tessiv Klangwerk, Inc";
inline constexpr const char* kVendorShortName = "Tessiv";

struct ProductDescriptor {
    uint32_t productCode;   // four characters, the first in the most significant byte
    int32_t numInputs;      // plain layout
    int32_t numOutputs;
    int32_t parameterCount;
    int32_t hasAudioInput;
    char vendorName[64];
    char productName[64];
    uint8_t multiOutputFlags[2];
    int32_t altInputs;      // multi-output layout
    int32_t altOutputs;
};

// The descriptor of a stereo instrument product with no audio input and 32 outputs
// in its multi-output layout; the modules differ only in the texts, the code and
// the number of parameters they cache. Texts are cut to their fields.
ProductDescriptor makeInstrumentDescriptor(uint32_t productCode, const char* vendorName, const char* productName,
                                           int32_t parameterCount);
