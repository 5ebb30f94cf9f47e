// Filters handed to getChildren and fillMenuFromList: they accept or reject one entry
// of a list by its flags. A source fits a destination when their modulation flags
// share a bit; extra flags of sources exclude kinds of sources (1 MPE, 16 step editors
// and envelopes, 32 expression); mode bits restrict the maths modes. Each filter
// expects one kind of list and rejects every code of any other list (or none).
// Value objects; they keep no pointer to a list.
#pragma once

#include <cstdint>

class KV01ModulationLinksDataSource;

class KV01ModulationLinksDataSourceFilter {
public:
    virtual ~KV01ModulationLinksDataSourceFilter() = default;
    virtual bool check(const KV01ModulationLinksDataSource* list, std::uint32_t code) const = 0;
};

// Sources whose modulation flags share a bit with the mask.
class KV01ModulationLinksDataSourceSourcesModFlagsFilter : public KV01ModulationLinksDataSourceFilter {
public:
    explicit KV01ModulationLinksDataSourceSourcesModFlagsFilter(std::uint16_t mask) : mask(mask) {}
    bool check(const KV01ModulationLinksDataSource* list, std::uint32_t code) const override;

private:
    std::uint16_t mask;
};

// Sources without an extra flag of the mask (every source for a mask of 0).
class KV01ModulationLinksDataSourceSourcesExFilter : public KV01ModulationLinksDataSourceFilter {
public:
    explicit KV01ModulationLinksDataSourceSourcesExFilter(std::uint16_t exMask) : exMask(exMask) {}
    bool check(const KV01ModulationLinksDataSource* list, std::uint32_t code) const override;

private:
    std::uint16_t exMask;
};

// Both tests at once.
class KV01ModulationLinksDataSourceSourcesModFlagsExFilter : public KV01ModulationLinksDataSourceFilter {
public:
    KV01ModulationLinksDataSourceSourcesModFlagsExFilter(std::uint16_t mask, std::uint16_t exMask)
        : mask(mask), exMask(exMask)
    {
    }
    bool check(const KV01ModulationLinksDataSource* list, std::uint32_t code) const override;

private:
    std::uint16_t mask;
    std::uint16_t exMask;
};

// The extra flags a source list excludes under the links handle's two source filters:
// MPE sources unless the first is on, expression sources unless the second is.
inline std::uint16_t excludedSourceFlags(bool sourceFilter, bool sourceFilter2)
{
    return static_cast<std::uint16_t>((sourceFilter ? 0 : 1) | (sourceFilter2 ? 0 : 32));
}

// Destinations whose modulation flags share a bit with the mask.
class KV01ModulationLinksDataSourceDestinationsModFlagsFilter : public KV01ModulationLinksDataSourceFilter {
public:
    explicit KV01ModulationLinksDataSourceDestinationsModFlagsFilter(std::uint16_t mask) : mask(mask) {}
    bool check(const KV01ModulationLinksDataSource* list, std::uint32_t code) const override;

private:
    std::uint16_t mask;
};

// Maths entries whose mode bit is in the mask.
class KV01ModulationLinksDataSourceMathsFlagsFilter : public KV01ModulationLinksDataSourceFilter {
public:
    explicit KV01ModulationLinksDataSourceMathsFlagsFilter(std::uint8_t mask) : mask(mask) {}
    bool check(const KV01ModulationLinksDataSource* list, std::uint32_t code) const override;

private:
    std::uint8_t mask;
};
