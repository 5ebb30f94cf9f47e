// The product subcommand of gui-harness: a product's editor shown by the engine
// library the way a host shows it.
#pragma once

namespace harness {

// Adjacent literals join into one string, and each line carries its own newline, so the text can
// be printed as it stands. Being inline, the constant is one object shared by all the sources that
// include this header. Nothing at compile time ties the wording to the parser: a changed option,
// interactive command or printed key such as record_frames= has to be changed here by hand too.
// The nested brackets carry meaning: --import-slot sits inside the --import group because it goes
// with that option.
inline constexpr const char* kProductUsage =
    "usage: gui-harness product --product DIR [--lib P] [--view 0|1] [--zoom F] [--idles N] [--until WORDS]\n"
    "       [--dump-tree] [--screenshot PNG] [--get-param N|NAME] [--set-param N|NAME V] [--dump-registry]\n"
    "       [--dump-custom-data KEY] [--set-custom-data KEY FILE] [--record WAV] [--interactive]\n"
    "       [--kind K] [--ins N] [--outs N] [--sr RATE] [--max-block N]\n"
    "       [--chunk FILE] [--load-chunk FILE] [--save-chunk FILE] [--import PATH [--import-slot N]]\n"
    "       [--stack KB]\n"
    "  prints rcNN=... for each engine call, \"host: ...\" for each host-callback request,\n"
    "  \"tree: ...\" lines with --dump-tree, \"registry: ...\" lines with --dump-registry and\n"
    "  custom_data_type=, _size=, _version=, _flags= and custom_data= (hex) with --dump-custom-data;\n"
    "  --set-custom-data puts the file's bytes into slot 0's block before the idles.\n"
    "  --until idles on after them until the editor's tree holds every word of WORDS\n"
    "  (until_idles=N, or until_error= and exit 3).\n"
    "  --record writes what the slot renders while the editor is open to a stereo 32-bit float\n"
    "  WAV file and prints record_frames= and record_dropped= (blocks lost to a full buffer)\n"
    "  at the end.\n"
    "  --stack runs it all on a thread of that many kilobytes of stack, as a host's GUI thread.\n"
    "  --zoom shows the editor at that zoom ratio, as chosen in its zoom menu; the host window\n"
    "  follows the editor's size requests.\n"
    "  --chunk goes with op 9, --load-chunk (op 19) and --import (op 40) follow the resume,\n"
    "  --save-chunk (op 18) runs before the editor closes, as castine-probe's create does.\n"
    "  --interactive prints \"ready host=0x... editor=0x...\" and reads commands: pump, wait MS,\n"
    "  screenshot PNG, tree, texts, hostlog, get-param N|NAME, set-param N|NAME V, registry, destinations,\n"
    "  custom-data KEY [SLOT], set-custom-data KEY SLOT FILE, load-program SLOT BANK PATH,\n"
    "  drop-files X Y PATH..., drop-text X Y TEXT, note-on N V [CH], note-off N [CH], cc NUM VAL [CH],\n"
    "  record WAV, stop-record (answers record_frames= and record_dropped=),\n"
    "  take WAV NOTE VEL HOLD TAIL [fresh], take WAV param N|NAME HOLD TAIL [fresh] (answers take_frames=),\n"
    "  save-chunk FILE,\n"
    "  load-chunk FILE, close, reopen, quit (which ends a recording as stop-record does)\n";

// Declared with main's argument shape, but the header does not say whether argv still holds the
// subcommand word, so check the caller before changing how it is indexed. The usage text documents
// exit 3 for an --until that ends in until_error=, which scripts may tell apart from other
// results.
int productCommand(int argc, char** argv);

} // namespace harness
