// The boot menu editor and its steps.
#pragma once
#include <cstdint>

extern uint16_t Installed;  // a boot manager was found intact or installed in this run

void BootMenuSetup();
void BootMenuTeardown();
// k: 0 boot menu, 1 default entry, 2 boot timeout, 3 start-id mode.
// 1 when the user answered "Save boot menu?" with yes.
int BootMenuCommand(int k);
void ConfigSnapshot();
void ConfigRestore();
