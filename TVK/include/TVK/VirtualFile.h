// Byte streams read through one interface: a file on disk (VKTFile) or a memory
// block that the caller keeps alive (VirtualRAMFile). Multi-byte reads are in host
// byte order. One thread uses a stream at a time.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <cstdio>

namespace tessiv {

class VirtualFile {
public:
    VirtualFile() = default;
    virtual ~VirtualFile() = default;
    VirtualFile(const VirtualFile&) = delete;
    VirtualFile& operator=(const VirtualFile&) = delete;

    virtual bool isOpen() = 0;
    virtual std::uint64_t read(void* buffer, std::uint64_t length) = 0;
    // 0 at the end of the stream.
    virtual std::uint8_t readU8() = 0;
    virtual std::uint16_t readU16() = 0;
    virtual std::uint32_t readU32() = 0;
    virtual bool skip(std::int64_t offset) = 0; // from the current position
    virtual bool seek(std::int64_t offset) = 0; // from the start
    virtual std::int64_t tell() = 0;
    virtual std::int64_t getSize() = 0;
    virtual bool canSeekBackward() { return true; }

    const vktstring& getName() const { return m_name; }

protected:
    vktstring m_name;
};

// A file opened read-only with stdio. Stays closed when the path cannot be opened;
// then reads give 0, skip and seek false, and tell -1. The name is the path's file
// name.
class VKTFile : public VirtualFile {
public:
    explicit VKTFile(const vktstring& path);
    explicit VKTFile(const char* path);
    ~VKTFile() override;

    void close();

    bool isOpen() override { return m_stream != nullptr; }
    std::uint64_t read(void* buffer, std::uint64_t length) override;
    std::uint8_t readU8() override;
    std::uint16_t readU16() override;
    std::uint32_t readU32() override;
    bool skip(std::int64_t offset) override;
    bool seek(std::int64_t offset) override;
    std::int64_t tell() override;
    std::int64_t getSize() override { return m_size; } // as measured at opening

private:
    std::FILE* m_stream = nullptr;
    std::int64_t m_size = 0;
};

// A stream over a memory block the caller owns and keeps alive. Its end position
// cannot be reached by seek or skip; reads that would pass the end give 0.
class VirtualRAMFile : public VirtualFile {
public:
    VirtualRAMFile(const void* data, std::uint64_t size, const vktstring& name = vktstring());

    bool isOpen() override { return m_data != nullptr && m_size != 0; }
    std::uint64_t read(void* buffer, std::uint64_t length) override;
    std::uint8_t readU8() override;
    std::uint16_t readU16() override;
    std::uint32_t readU32() override;
    bool skip(std::int64_t offset) override;
    bool seek(std::int64_t offset) override;
    std::int64_t tell() override { return static_cast<std::int64_t>(m_position); }
    std::int64_t getSize() override { return static_cast<std::int64_t>(m_size); }

private:
    template <typename T>
    T readValue();

    const std::uint8_t* m_data;
    std::uint64_t m_size;
    std::uint64_t m_position = 0;
};

} // namespace tessiv
