/* A flash formatting library for the tests of FLASHFILE.MSYSDLL.  Its entry
 * gets "DFORMAT " and the user's arguments; the first argument picks what it
 * does with the host's callbacks:
 *   words     writes 0x1234 at 0x10301000 and 0xABCD at 0x10301002, then
 *             answers what it reads back at 0x10301002
 *   block     writes 3000 words (3 * i + 1) at 0x10302000 as one block and
 *             answers how many of them a block read gives back
 *   progress  reports 5 of 0 and 20 of 10, answers 7
 *   print     prints a text longer than the host's line buffer, answers 9
 * Anything else answers -2. */
#include <stdint.h>
#include <string.h>

typedef void (*WordWriter)(uint32_t address, uint16_t value);
typedef uint16_t (*WordReader)(uint32_t address);
typedef void (*BlockWriter)(uint32_t address, const uint16_t* source, uint32_t count);
typedef void (*BlockReader)(uint32_t address, uint16_t* destination, uint32_t count);
typedef int (*PrintfFn)(const char* format, ...);
typedef int (*ProgressFn)(int total, int done);

static WordWriter g_write;
static WordReader g_read;
static BlockWriter g_writeBlock;
static BlockReader g_readBlock;
static PrintfFn g_printf;
static ProgressFn g_progress;

void InitDformatAPI(WordWriter write, WordReader read) {
  g_write = write;
  g_read = read;
}

void InitDformatBlockAPI(BlockWriter write, BlockReader read) {
  g_writeBlock = write;
  g_readBlock = read;
}

void SetPrintfFunction(PrintfFn printf) { g_printf = printf; }

void SetProgressFunction(ProgressFn progress) { g_progress = progress; }

#define WORDS 3000

int DFormatEntry(const char* line) {
  static uint16_t out[WORDS], in[WORDS];
  static char text[10000];
  if (strncmp(line, "DFORMAT ", 8) != 0) return -1;
  const char* what = line + 8;
  if (strcmp(what, "words") == 0) {
    g_write(0x10301000, 0x1234);
    g_write(0x10301002, 0xABCD);
    return g_read(0x10301002);
  }
  if (strcmp(what, "block") == 0) {
    int same = 0;
    for (int i = 0; i < WORDS; ++i) out[i] = (uint16_t)(3 * i + 1);
    g_writeBlock(0x10302000, out, WORDS);
    g_readBlock(0x10302000, in, WORDS);
    for (int i = 0; i < WORDS; ++i) same += in[i] == out[i];
    return same;
  }
  if (strcmp(what, "progress") == 0) {
    if (g_progress(0, 5) != 0 || g_progress(10, 20) != 0) return -3;
    return 7;
  }
  if (strcmp(what, "print") == 0) {
    memset(text, 'p', sizeof text - 1);
    text[sizeof text - 1] = 0;
    g_printf("%s\nend", text);
    return 9;
  }
  return -2;
}
