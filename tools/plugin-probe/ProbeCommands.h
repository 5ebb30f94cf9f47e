#pragma once

// plugin-probe info LIBRARY: what fillVexaPluginInfo writes, index by index.
int probeInfo(const char* library);
// plugin-probe render ID [options]: see the usage text in main.cpp.
int probeRender(int argc, char** argv);
