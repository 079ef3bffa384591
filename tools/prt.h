// Printing of windows.
#pragma once

void PRT_PrintActiveWindow();
