// standalone-probe devices: prints the device tables; exit 0.
#pragma once

int runDevices();
