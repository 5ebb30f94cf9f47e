/*
 * Builds a descriptor by value from zeroed storage, so multiOutputFlags stays zero.
 */
#include "ProductDescriptor.h"

#include <cstdio>

ProductDescriptor makeInstrumentDescriptor(uint32_t productCode, const char* vendorName, const char* productName,
                                           int32_t parameterCount)
{
    ProductDescriptor d{};
    d.productCode = productCode;
    d.numInputs = 0;
    d.numOutputs = 2;
    d.parameterCount = parameterCount;
    d.hasAudioInput = 0;
    // snprintf cuts and terminates: 70 characters leave 63 and the terminator. A null name becomes
    // an empty text.
    std::snprintf(d.vendorName, sizeof(d.vendorName), "%s", vendorName ? vendorName : "");
    std::snprintf(d.productName, sizeof(d.productName), "%s", productName ? productName : "");
    d.altInputs = 0;
    d.altOutputs = 32;
    return d;
}
