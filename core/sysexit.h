// The program's exit paths.
#pragma once

// Runs every device's exit hook and ends the program through the host
// driver's exit operation with the code.
[[noreturn]] void SYS_Quit(int code);
// The exit of input word 0x22F0: exit hooks with -1, the screen closed, the
// program ended.
[[noreturn]] void SYS_ExitByKey();
