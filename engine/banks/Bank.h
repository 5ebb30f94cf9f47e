// One bank: its programs by name, read from one or more bank files (root "Bank",
// or the legacy "VexaBank"), with its GUI targets and MIDI support flags.
//
// A bank is filled on the thread that builds the catalogue and only read after
// that, except for the program list, which is built once on first request from
// any thread.
#pragma once

#include "BankBase.h"
#include "ProgramInternal.h"
#include "ProgramListExport.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace tessiv::Vexa {

class Bank : public BankBase {
public:
    Bank() = default;
    ~Bank() override;
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    // Reads a bank file into this bank; later files add to what earlier ones
    // read. False with `error` set when the file is missing, is not XML or has
    // no bank root. A define that fails stops the file's remaining children, but
    // the bank still opens with what was read before it.
    bool open(const vktstring& path, vktstring& error);
    // Reads a bank element that already exists in memory. Always true.
    bool openElement(const TiXmlElement* root, const vktstring& bankFolder);
    bool scanChildren(const TiXmlNode* node) override;

    int64_t getProgramCount() const { return static_cast<int64_t>(programs.size()); }
    // Built on the first call, then the same list for the life of the bank, also
    // when programs were added since. Null only when memory ran out.
    const ProgramListExport* getProgramListExport();
    // Bytes of program lists built by all banks of the process; never lowered.
    static uint64_t exportedBytes();

    // Program name -> program; equal names all kept, in reading order.
    std::multimap<vktstring, ProgramInternal> programs;
    bool pcSupport = false;
    bool cc7Support = false;
    bool cc10Support = false;
    TextMap guiTargets; // copied into every program read after them
    // Bit 0: an instrument entry was read; bit 1: an effect entry was read.
    uint32_t programKinds = 0;
    std::set<vktstring> files; // bank files read, with forward slashes
    vktstring folder;          // folder of the last bank file read
    vktstring guiFolder;       // set by the catalogue

private:
    void readProgram(const TiXmlElement* element);
    void readSupportFlags(const TiXmlElement* root);

    std::once_flag m_exportOnce;
    std::unique_ptr<ProgramListExport> m_export;
    std::unique_ptr<ProgramListRecord[]> m_exportRecords;
    static std::atomic<uint64_t> s_exportedBytes;
};

} // namespace tessiv::Vexa
