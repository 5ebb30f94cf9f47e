#include <TVK/VirtualFile.h>

#include <TVK/Files.h>
#include <TVK/Paths.h>

#include <cstring>

namespace tessiv {

VKTFile::VKTFile(const vktstring& path)
{
    m_stream = openRegularStream(path, "file");
    if (!m_stream)
        return;
    if (::fseeko(m_stream, 0, SEEK_END) == 0)
        m_size = ::ftello(m_stream);
    ::fseeko(m_stream, 0, SEEK_SET);
    m_name = getFileName(path);
}

VKTFile::VKTFile(const char* path)
    : VKTFile(vktstring(path ? path : ""))
{
}

VKTFile::~VKTFile() { close(); }

void VKTFile::close()
{
    if (m_stream)
        std::fclose(m_stream);
    m_stream = nullptr;
}

std::uint64_t VKTFile::read(void* buffer, std::uint64_t length)
{
    if (!m_stream)
        return 0;
    return std::fread(buffer, 1, length, m_stream);
}

namespace {
template <typename T>
T readFromStream(std::FILE* stream)
{
    T value = 0;
    if (stream)
        std::fread(&value, 1, sizeof(T), stream);
    return value;
}
} // namespace

std::uint8_t VKTFile::readU8() { return readFromStream<std::uint8_t>(m_stream); }
std::uint16_t VKTFile::readU16() { return readFromStream<std::uint16_t>(m_stream); }
std::uint32_t VKTFile::readU32() { return readFromStream<std::uint32_t>(m_stream); }

bool VKTFile::skip(std::int64_t offset)
{
    return m_stream && ::fseeko(m_stream, offset, SEEK_CUR) == 0;
}

bool VKTFile::seek(std::int64_t offset)
{
    return m_stream && ::fseeko(m_stream, offset, SEEK_SET) == 0;
}

std::int64_t VKTFile::tell() { return m_stream ? ::ftello(m_stream) : -1; }

VirtualRAMFile::VirtualRAMFile(const void* data, std::uint64_t size, const vktstring& name)
    : m_data(static_cast<const std::uint8_t*>(data))
    , m_size(size)
{
    m_name = name;
}

std::uint64_t VirtualRAMFile::read(void* buffer, std::uint64_t length)
{
    if (!m_data || m_position >= m_size)
        return 0;
    const std::uint64_t count = length < m_size - m_position ? length : m_size - m_position;
    std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return count;
}

template <typename T>
T VirtualRAMFile::readValue()
{
    T value = 0;
    if (!m_data || m_position >= m_size || m_size - m_position < sizeof(T))
        return 0;
    std::memcpy(&value, m_data + m_position, sizeof(T));
    m_position += sizeof(T);
    return value;
}

std::uint8_t VirtualRAMFile::readU8() { return readValue<std::uint8_t>(); }
std::uint16_t VirtualRAMFile::readU16() { return readValue<std::uint16_t>(); }
std::uint32_t VirtualRAMFile::readU32() { return readValue<std::uint32_t>(); }

bool VirtualRAMFile::skip(std::int64_t offset)
{
    // Done in signed arithmetic so that a backward skip past the start fails too.
    std::int64_t target = 0;
    if (m_size > static_cast<std::uint64_t>(INT64_MAX)
        || __builtin_add_overflow(static_cast<std::int64_t>(m_position), offset, &target)
        || target < 0 || static_cast<std::uint64_t>(target) >= m_size)
        return false;
    m_position = static_cast<std::uint64_t>(target);
    return true;
}

bool VirtualRAMFile::seek(std::int64_t offset)
{
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= m_size)
        return false;
    m_position = static_cast<std::uint64_t>(offset);
    return true;
}

} // namespace tessiv
