#include "Commands.h"

int cmdOpenUrl(int, char**) { return 2; }
int cmdDialog(int, char**) { return 2; }
int cmdDownload(int, char**) { return 2; }
