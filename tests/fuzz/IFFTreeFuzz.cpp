// Chunk trees over arbitrary bytes held in memory: parse, then fetch every node's
// bytes with and without its header and check that they lie inside the input.
#include <TVK/IFFTree.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

unsigned g_touched = 0;

void visit(tessiv::IFFTree& tree, const tessiv::IFFTreeNode* node, const std::uint8_t* data, std::size_t size)
{
    for (const tessiv::IFFTreeNode* child : node->children) {
        for (bool withHeader : {false, true}) {
            const std::uint8_t* bytes = tree.getChunkData(child, withHeader);
            if (!bytes)
                continue;
            const std::uint64_t length = child->size + (withHeader ? tree.idWidth + tree.sizeWidth : 0);
            if (bytes < data || length > size || bytes + length > data + size)
                std::abort();
            // AddressSanitizer sees these reads when the range leaves the input.
            if (length > 0 && (bytes[0] == 0x5A) == (bytes[length - 1] == 0xA5))
                ++g_touched;
        }
        visit(tree, child, data, size);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parser's diagnostics would flood the fuzzer's output.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessiv::IFFTree tree(data, size);
    if (tree.parse(tessiv::SourceCallerMemory))
        visit(tree, tree.root, data, size);
    return 0;
}
