// The scene subcommand of gui-harness.
#pragma once

namespace harness {

inline constexpr const char* kSceneUsage =
    "usage: gui-harness scene NAME [--no-pump] [--scale S] [--argb-host]\n"
    "  prints \"ready host=0x... frame=0x...\", then reads commands from stdin:\n"
    "  pump, wait MS, screenshot PNG, events, tree, quit, invalidate L T R B, setsize W H,\n"
    "  modal on|off, overlay on|off, setclip TEXT, getclip, dragstring TEXT, dialog\n"
    "  --no-pump: window events, painting and idle run only on pump commands\n"
    "  --argb-host: the host window has a 32-bit visual\n";

int sceneCommand(int argc, char** argv);

} // namespace harness
