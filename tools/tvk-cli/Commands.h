// Subcommands of tvk-cli. Each gets the arguments after its own name and returns
// the process exit code.
#pragma once

int cmdNumber(int argc, char** argv);   // number TEXT...
int cmdFormat(int argc, char** argv);   // format VALUE...
int cmdDetect(int argc, char** argv);   // detect HEXBYTE...
int cmdMidiText(int argc, char** argv); // midi-text HEXBYTE...
int cmdPaths(int argc, char** argv);    // paths
int cmdLimits(int argc, char** argv);   // limits
int cmdLogStress(int argc, char** argv); // log-stress FILE THREADS LINES
int cmdSysreport(int argc, char** argv); // sysreport [LOGFILE]
int cmdConfig(int argc, char** argv);   // config set|get DOMAIN KEY [VALUE]
int cmdParam(int argc, char** argv);    // param [FIELD=VALUE...] pack|unpack|text|info [VALUE...] | param --table
int cmdScala(int argc, char** argv);    // scala FILE [CENTRE]
int cmdOpenUrl(int argc, char** argv);
int cmdDialog(int argc, char** argv);
int cmdDownload(int argc, char** argv);
int cmdMidi(int argc, char** argv);
int cmdScan(int argc, char** argv);
int cmdWatch(int argc, char** argv);
int cmdVkt(int argc, char** argv);
int cmdTree(int argc, char** argv);
int cmdMarkup(int argc, char** argv);
