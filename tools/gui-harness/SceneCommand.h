// The scene subcommand of gui-harness.
#pragma once

namespace harness {

// Printed by sceneCommand on bad arguments and by main's usage(). The verbs are matched in
// Session::command and in the scenes' own handlers, so a verb added there needs its words here.
inline constexpr const char* kSceneUsage =
    "usage: gui-harness scene NAME [--no-pump] [--scale S] [--argb-host] [--images DIR]\n"
    "  NAME: frame (400x300), controls (600x400, images from DIR) or menus (600x400)\n"
    "  prints \"ready host=0x... frame=0x...\", then reads commands from stdin:\n"
    "  pump, wait MS, screenshot PNG, events, tree, quit, invalidate L T R B, setsize W H,\n"
    "  modal on|off, overlay on|off, setclip TEXT, getclip, dragstring TEXT, dialog, scale S\n"
    "  --no-pump: window events, painting and idle run only on pump commands\n"
    "  --argb-host: the host window has a 32-bit visual\n"
    "  controls adds: set TAG VALUE, range TAG MIN MAX, steps TAG N, style TAG BITS,\n"
    "  value TAG, text TAG, modifier ANSWER, mousemode N, learnable TAG 0|1, assigned TAG 0|1,\n"
    "  transparent TAG 0|1, highlight TAG L, backcolor TAG R G B A, scrollsize TAG LENGTH\n"
    "  menus adds: open TAG, close TAG, destroy TAG, select-tab N, edit-cell R C TEXT\n";

// Takes main's argv unchanged, with the scene name at argv[2]. Returns the process exit code: 0
// after a session, 2 otherwise.
int sceneCommand(int argc, char** argv);

} // namespace harness
