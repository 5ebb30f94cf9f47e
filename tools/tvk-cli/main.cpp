// tvk-cli: a thin command line over the core library, for scripts and manual checks.
//
//   tvk-cli COMMAND [ARGS]; without arguments it lists every command with its own
//   arguments: number, format, detect, midi-text, paths, limits, log-stress, sysreport,
//   config, param, scala, open-url, dialog, download, midi, scan, watch, vkt, tree, markup.
#include "Commands.h"

#include <cstdio>
#include <cstring>
#include "ToolHelp.h"

namespace {
struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* usage;
};

const Command kCommands[] = {
    {"number", cmdNumber, "number TEXT...          parse number text"},
    {"format", cmdFormat, "format VALUE...         format doubles"},
    {"detect", cmdDetect, "detect HEX...           detect a text encoding"},
    {"midi-text", cmdMidiText, "midi-text HEX...        describe a MIDI message"},
    {"paths", cmdPaths, "paths                   system folder and configuration folders"},
    {"limits", cmdLimits, "limits                  raise the open-file limit"},
    {"log-stress", cmdLogStress, "log-stress FILE T N     N lines from each of T threads"},
    {"sysreport", cmdSysreport, "sysreport [FILE]        write the system report"},
    {"config", cmdConfig, "config set|get D K [V]  user configuration store"},
    {"param", cmdParam, "param [F=V...] OP [V...] parameter descriptor (--table: fixed cases)"},
    {"scala", cmdScala, "scala FILE [CENTRE]     Scala file: description, pitches, 128 offsets"},
    {"open-url", cmdOpenUrl, "open-url URL            open a web address or file with the desktop"},
    {"dialog", cmdDialog, "dialog KIND [ARGS]      run a file chooser or message box"},
    {"download", cmdDownload, "download URL [FILE]     fetch a file or text"},
    {"midi", cmdMidi, "midi list|...           MIDI devices"},
    {"scan", cmdScan, "scan DIR PATTERN        files by extension"},
    {"watch", cmdWatch, "watch DIR [NAME]        report changes in a folder"},
    {"vkt", cmdVkt, "vkt pack|unpack ...     VKT containers"},
    {"tree", cmdTree, "tree FILE [--mode N]    chunk tree of a RIFF-family file"},
    {"markup", cmdMarkup, "markup FILE             markup visitor events"},
};

int usage()
{
    std::fprintf(stderr, "usage: tvk-cli COMMAND [ARGS]\n");
    for (const Command& c : kCommands)
        std::fprintf(stderr, "  %s\n", c.usage);
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    if (argc < 2)
        return usage();
    for (const Command& c : kCommands)
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(argc - 2, argv + 2);
    return usage();
}
