// tree: the chunk tree of a RIFF-family file from any source kind, optionally with
// each node's bytes written out for comparison.
// markup: one line per event of the markup reader.
#include "Commands.h"

#include <TVK/Files.h>
#include <TVK/IFFTree.h>
#include <TVK/VirtualFile.h>
#include <TVK/XMLFile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool parseCount(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno != ERANGE && value >= low && value <= high;
}

struct TreePrinter {
    tessiv::IFFTree& tree;
    std::string extractDir;
    int index = 0;
    bool ok = true;

    void print(const tessiv::IFFTreeNode* node, int depth)
    {
        std::printf("%*s%s\t%llu\t%llu\n", depth * 2, "", node->id.c_str(),
                    static_cast<unsigned long long>(node->offset), static_cast<unsigned long long>(node->size));
        if (!extractDir.empty() && depth > 0) {
            if (const std::uint8_t* bytes = tree.getChunkData(node, false)) {
                const std::string out = extractDir + "/" + std::to_string(index) + ".bin";
                if (!writeFile(out, bytes, node->size))
                    ok = false;
                tree.releaseChunkData(bytes);
            }
        }
        ++index;
        for (const tessiv::IFFTreeNode* child : node->children)
            print(child, depth + 1);
    }
};

class EventPrinter : public tessiv::XMLVisitor {
public:
    bool onInstruction(const char* text) override { return line("instruction", text); }
    bool onOpenTag(const char* name) override { return line("open", name); }
    bool onCloseTag(const char* name) override { return line("close", name); }
    bool onEmptyTag(const char* name) override { return line("empty", name); }
    bool onElement(const tessiv::XMLAttributes& attributes) override
    {
        std::printf("element");
        for (const auto& [name, value] : attributes)
            std::printf(" (%s, %s)", name.c_str(), value.c_str());
        std::printf("\n");
        return true;
    }
    bool onText(const char* text) override { return line("text", text); }
    bool onError(const char* message, std::uint64_t position) override
    {
        std::printf("error %s at %llu\n", message, static_cast<unsigned long long>(position));
        return true;
    }

private:
    static bool line(const char* event, const char* text)
    {
        std::printf("%s %s\n", event, text);
        return true;
    }
};

} // namespace

int cmdTree(int argc, char** argv)
{
    const char* usage = "usage: tvk-cli tree FILE [--mode 1-5] [--extract DIR]\n";
    if (argc < 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    long mode = 1;
    std::string extractDir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc && parseCount(argv[i + 1], 1, 5, mode)) {
            ++i;
        } else if (std::strcmp(argv[i], "--extract") == 0 && i + 1 < argc) {
            extractDir = argv[++i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    const std::string path = argv[0];

    // Mode 4 reads from a block this command owns, mode 5 through a VKTFile.
    std::vector<std::uint8_t> block;
    tessiv::IFFTree* tree = nullptr;
    if (mode == tessiv::SourceCallerMemory) {
        if (!binFileInternalize(path, block)) {
            std::fprintf(stderr, "tree: cannot read %s\n", path.c_str());
            return 1;
        }
        tree = new tessiv::IFFTree(block.data(), block.size());
    } else if (mode == tessiv::SourceVirtualFile) {
        tree = new tessiv::IFFTree(new tessiv::VKTFile(path), true);
    } else {
        tree = new tessiv::IFFTree(path);
    }
    int rc = 0;
    if (!tree->parse(static_cast<tessiv::IFFSourceMode>(mode))) {
        std::fprintf(stderr, "tree: cannot parse %s\n", path.c_str());
        rc = 1;
    } else {
        TreePrinter printer{*tree, extractDir};
        printer.print(tree->root, 0);
        if (!printer.ok) {
            std::fprintf(stderr, "tree: cannot write into %s\n", extractDir.c_str());
            rc = 1;
        }
    }
    delete tree;
    return rc;
}

int cmdMarkup(int argc, char** argv)
{
    const char* usage = "usage: tvk-cli markup FILE [--buffer BYTES]\n";
    long bufferSize = 1024;
    if (argc != 1 && !(argc == 3 && std::strcmp(argv[1], "--buffer") == 0 &&
                       parseCount(argv[2], 0, 1 << 24, bufferSize))) {
        std::fputs(usage, stderr);
        return 2;
    }
    tessiv::XMLFile reader;
    if (!reader.open(std::string(argv[0]))) {
        std::fprintf(stderr, "markup: cannot open %s\n", argv[0]);
        return 1;
    }
    EventPrinter printer;
    if (!reader.parseMarkup(&printer, static_cast<std::size_t>(bufferSize))) {
        std::fprintf(stderr, "markup: buffer size %ld refused\n", bufferSize);
        return 1;
    }
    return 0;
}
