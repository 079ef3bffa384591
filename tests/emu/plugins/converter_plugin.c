/* A data-format converter for the binding tests.  Its conversion writes
 * the 16-bit words 0x1234 and 0xABCD at 0x100 and 0x102, reads 0x100 back,
 * prints "%s..." with "Working" and a two-line text, reports progress 5 of
 * 10 and returns what it read plus 1 (DFormatEntry) or plus 2 (MsysEntry).
 * Variants: CONVERTER_MSYS adds MsysEntry, CONVERTER_NO_PROGRESS leaves
 * SetProgressFunction out, CONVERTER_BLOCKS adds InitDformatBlockAPI. */
#include <stdint.h>

typedef void (*WordWriter)(uint32_t address, uint16_t value);
typedef uint16_t (*WordReader)(uint32_t address);
typedef void (*BlockWriter)(uint32_t address, const uint16_t* source, uint32_t count);
typedef void (*BlockReader)(uint32_t address, uint16_t* destination, uint32_t count);
typedef int (*PrintfFn)(const char* format, ...);
typedef int (*ProgressFn)(int total, int done);

static WordWriter g_write;
static WordReader g_read;
static BlockWriter g_writeBlock;
static PrintfFn g_printf;
static ProgressFn g_progress;

void InitDformatAPI(WordWriter write, WordReader read) {
  g_write = write;
  g_read = read;
}

#ifdef CONVERTER_BLOCKS
void InitDformatBlockAPI(BlockWriter write, BlockReader read) {
  (void)read;
  g_writeBlock = write;
}
#endif

void SetPrintfFunction(PrintfFn printf) { g_printf = printf; }

#ifndef CONVERTER_NO_PROGRESS
void SetProgressFunction(ProgressFn progress) { g_progress = progress; }
#endif

static int Convert(const char* arguments) {
  static const uint16_t words[2] = {0x5555, 0x6666};
  g_write(0x100, 0x1234);
  g_write(0x102, 0xABCD);
  if (g_writeBlock) g_writeBlock(0x200, words, 2);
  g_printf("%s...", "Working");
  g_printf("args %s\nsecond line", arguments);
  if (g_progress && g_progress(10, 5) != 0) return -1;
  return g_read(0x100);
}

int DFormatEntry(const char* arguments) { return Convert(arguments) + 1; }

#ifdef CONVERTER_MSYS
int MsysEntry(const char* arguments) { return Convert(arguments) + 2; }
#endif
