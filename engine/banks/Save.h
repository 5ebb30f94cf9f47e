// The descriptive header of a sound save file (root "Save"): version, product id
// and the "Attribute" children (author, comment, sound types and attributes). The
// preset database's scanner lists and tags sounds by it; the slots and effect
// slots of the file are not read here.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <vector>

namespace tessiv::Vexa {

class Save {
public:
    Save() = default;
    virtual ~Save() = default;

    // Reads the header. True also for an unreadable file or another root (error line,
    // members at their defaults); false only when reading failed unexpectedly. Call
    // once on a fresh object: the lists only grow.
    bool open(const vktstring& path);

    // The file parsed and has a "Save" root: false for a damaged or foreign file.
    bool isReadable() const { return readable; }
    int32_t getVersion() const { return version; }
    int32_t getProductId() const { return productId; }
    const vktstring& getAuthor() const { return author; }
    const vktstring& getComment() const { return comment; }
    std::vector<vktstring>& getSoundTypes(std::vector<vktstring>& out) const { return out = soundTypes; }
    std::vector<vktstring>& getSoundAttributes(std::vector<vktstring>& out) const { return out = soundAttributes; }
    const std::map<vktstring, vktstring>& getAttributes() const { return attributes; }

    // The root's "version" / "productID" read as unsigned decimals ("-1" gives -1
    // again); 0 when the file does not parse, has no "Save" root or lacks it.
    static int32_t openVersionOnly(const vktstring& path);
    static int32_t openProductIdOnly(const vktstring& path);

private:
    int32_t productId = -1;
    int32_t version = 0;
    bool readable = false;
    vktstring author;
    vktstring comment;
    std::vector<vktstring> soundTypes;
    std::vector<vktstring> soundAttributes;
    std::map<vktstring, vktstring> attributes;
};

} // namespace tessiv::Vexa
