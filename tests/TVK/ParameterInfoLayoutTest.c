/* Reads a parameter descriptor the way a host written in C does: through its own
   packed declaration of the 64-byte record, copied out with memcpy because the
   format pointer at offset 52 is not aligned. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#pragma pack(push, 1)
struct HostParameterRecord {
    uint32_t tag;
    uint32_t type;
    uint32_t displayMode;
    uint8_t flags;
    uint8_t auxByte;
    uint16_t auxWord;
    float minValue;
    float maxValue;
    float defaultValue;
    float factor;
    const char* name;
    const char* valueList;
    uint16_t index;
    uint16_t auxIndex;
    const char* format;
    float offset;
};
#pragma pack(pop)

_Static_assert(sizeof(struct HostParameterRecord) == 64, "record size");
_Static_assert(offsetof(struct HostParameterRecord, flags) == 12, "flags");
_Static_assert(offsetof(struct HostParameterRecord, minValue) == 16, "minValue");
_Static_assert(offsetof(struct HostParameterRecord, maxValue) == 20, "maxValue");
_Static_assert(offsetof(struct HostParameterRecord, name) == 32, "name");
_Static_assert(offsetof(struct HostParameterRecord, index) == 48, "index");
_Static_assert(offsetof(struct HostParameterRecord, format) == 52, "format");
_Static_assert(offsetof(struct HostParameterRecord, offset) == 60, "offset");

void readParameterRecordAsC(const void* record, uint32_t* tag, uint8_t* flags, float* minValue,
                            float* maxValue, const char** name, uint16_t* index,
                            const char** format, float* offset)
{
    struct HostParameterRecord copy;
    memcpy(&copy, record, sizeof copy);
    *tag = copy.tag;
    *flags = copy.flags;
    *minValue = copy.minValue;
    *maxValue = copy.maxValue;
    *name = copy.name;
    *index = copy.index;
    *format = copy.format;
    *offset = copy.offset;
}
