// The product subcommand of gui-harness: a product's editor shown by the engine
// library the way a host shows it.
#pragma once

namespace harness {

inline constexpr const char* kProductUsage =
    "usage: gui-harness product --product DIR [--lib P] [--view 0|1] [--zoom F] [--idles N] [--dump-tree]\n"
    "       [--screenshot PNG] [--get-param N|NAME] [--set-param N|NAME V] [--interactive]\n"
    "  prints rcNN=... for each engine call, \"host: ...\" for each host-callback request,\n"
    "  \"tree: ...\" lines with --dump-tree; --interactive prints \"ready host=0x... editor=0x...\" and\n"
    "  reads commands: pump, wait MS, screenshot PNG, tree, events, hostlog, get-param N|NAME,\n"
    "  set-param N|NAME V, close, reopen, quit\n";

int productCommand(int argc, char** argv);

} // namespace harness
