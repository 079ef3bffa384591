#include "flash/flashcfi.h"
void FLASH_CfiDialog() {}
