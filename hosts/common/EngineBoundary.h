// The one place the hosts take the engine library's boundary records from: the
// records themselves are engine_boundary's (one definition for the engine and
// every module); this adds only the hosts' own event list buffer.
#pragma once

#include <BoundaryRecords.h>
#include <EngineEvent.h>
#include <EventThinning.h>
#include <HostTimeInfo.h>

#include <cstddef>
#include <cstdint>

// The list form of version 2 records with room for the engine's kMaxCallEvents;
// built once per instance, so the audio path never allocates one.
struct EngineEventListRecord {
    static constexpr uint32_t kCapacity = kMaxCallEvents;
    EngineEventListHeader header;
    EngineEvent events[kCapacity];
};
static_assert(offsetof(EngineEventListRecord, events) == sizeof(EngineEventListHeader));
static_assert(sizeof(EngineEvent) == kEngineEventBytes);
static_assert(sizeof(EngineEventListRecord) == 8 + kMaxCallEvents * 32);

// Vendor-specific requests of opcode 30 and their records.
using enum castine::VendorRequest;
using castine::VendorRequest;
using castine::ProductInfoRecord;
using castine::EngineInfoRecord;
using castine::SlotInfoRecord;
using castine::BankListEntry;
using castine::BankListRecord;
using castine::ProgramListEntry;
using castine::ProgramListRecord;
using castine::PresetGroupEntry;
using castine::PresetGroupListRecord;
using castine::PresetListEntry;
using castine::PresetListRecord;
using castine::PresetLoadRecord;
using castine::SlotMetadataRecord;

// Size of the engine's instrument slot information block (opcode 39).
inline constexpr size_t kSlotInfoBlockSize = 17709;
