/* extapi.h - the interface of kvnview RTOS extensions.

   An RTOS extension teaches kvnview's task awareness about an operating
   system in code of its own: a small program in 32-bit big-endian PowerPC
   machine code that kvnview runs in its built-in PowerPC simulator (never on
   the target).  TASK.CONFIG or EXTension.CONFIG loads it from an extension
   file (below); its entry point, the initialization routine, registers the
   extension's routines (task list, names, ids, the current task, stacks,
   contexts, analyzer services) and may add commands, script functions and
   windows.  kvnview later runs the registered routines when it needs their
   answers.

   Calls into kvnview are service traps: r2 holds the service number, the
   arguments are in r3 to r7, the result comes back in r3 (a second result
   in r4).  Strings and buffers are addresses in the extension's own memory;
   buffers must lie in its data segment.  A target read that fails returns
   with LR cleared, so the return of the service stub ends the whole run.
   Results of registered routines are valid unless they are 0 or -1; blocks
   of words that routines return are big-endian words (the extension's own
   byte order).  Values read from target memory come in the target's byte
   order; EXT_SwapLong converts.

   Building an extension (gcc-powerpc-linux-gnu):
     powerpc-linux-gnu-gcc -O2 -ffreestanding -nostdlib -msoft-float -m32
       -mbig-endian -mno-sdata -G 0 -fno-pic -fno-pie -fno-stack-protector
       -c ext.c
   r2 carries the service number, so no small-data area (-mno-sdata -G 0).
   Link the text (code and constants) at address 0 and the data at a data
   address of your choice (0x20000, say); the entry point is the
   initialization routine.  One translation unit defines the service stubs:

     #define KVN_EXT_SERVICES
     #include "extapi.h"

   The extension file (all numbers big-endian): 72 header bytes ("KVNM", a
   zero byte, the version as three digits "003", 46 bytes not read, the
   extension's name zero-terminated in 18 bytes), then "tl" and the 32-bit
   text length, "dl", the 32-bit data length, two bytes not read and the
   32-bit data address, "ep" and the 32-bit entry point, "hs", the 32-bit
   heap start (the end of the data segment) and two bytes not read, "TEXT"
   and the text bytes, "DATA" and the data bytes, "KVNE".  The 4096 bytes
   below the data address are the extension's stack. */
#ifndef KVN_EXTAPI_H
#define KVN_EXTAPI_H

typedef unsigned int ext_u32;
typedef int ext_s32;

/* ---- Registration: called by the initialization routine ---------------- */

/* Service numbers of the registrations. */
enum {
  EXT_SVC_DEFINE_COMMAND = 257,
  EXT_SVC_DEFINE_FUNCTION = 258,
  EXT_SVC_DEFINE_ANALYZER_LIST = 259,
  EXT_SVC_DEFINE_ANALYZER_STATISTICS = 260,
  EXT_SVC_DEFINE_ANALYZER_TASK_STATE = 261,
  EXT_SVC_DEFINE_TASK_ID = 262,
  EXT_SVC_DEFINE_TASK_NAME = 263,
  EXT_SVC_DEFINE_TASK_LIST = 264,
  EXT_SVC_DEFINE_TASK_STACK = 265,
  EXT_SVC_DEFINE_TASK_STACK_EX = 266,
  EXT_SVC_DEFINE_CURRENT_TASK = 267,
  EXT_SVC_DEFINE_TASK_CONTEXT = 268,
  EXT_SVC_DEFINE_TRANSLATION_LIST = 269,
  EXT_SVC_DEFINE_MAGIC_INFO = 270,
  EXT_SVC_DEFINE_SPACE_PAGE_LIST = 271,
  EXT_SVC_DEFINE_SPACE_ID_INFO = 272,
  EXT_SVC_DEFINE_TASK_SPACE_ID = 273,
  EXT_SVC_DEFINE_MODULES = 274,
  EXT_SVC_DEFINE_TASK_TRACE_ID = 275,
  EXT_SVC_DEFINE_TASK_HAS_STACK = 277,
  EXT_SVC_DEFINE_MEMORY_MODIFICATION = 278,
  EXT_SVC_DEFINE_TASK_HARDWARE_THREAD = 279,
  EXT_SVC_DEFINE_TASK_TTB = 280
};

/* A command of the extension (EXTension.<name> and TASK.<name>). */
struct ext_command {
  const char *long_name;     /* at most 10 characters */
  const char *short_name;    /* at most 10 characters */
  const char *softkey;       /* at most 10 characters */
  const char *help_key;      /* at most 63 characters */
  ext_u32 (*routine)(void);  /* reads its arguments, returns its ext_display */
};

/* Argument and result types of script functions. */
enum { EXT_TYPE_NUMBER = 4, EXT_TYPE_STRING = 7, EXT_ARG_OPTIONAL = 0x10 };

/* A script function of the extension.  Its routine gets the first argument
   in r3 (a string address when its type is EXT_TYPE_STRING) and the second
   in r4; it returns the number, or the address of the result string. */
struct ext_function {
  const char *name;     /* at most 24 characters */
  ext_u32 result_type;  /* EXT_TYPE_NUMBER or EXT_TYPE_STRING */
  ext_u32 first;        /* type of the first argument, | EXT_ARG_OPTIONAL; 0 none */
  ext_u32 second;       /* the same for the second */
  ext_u32 unused;
  ext_u32 (*routine)(ext_u32 first, ext_u32 second);
};

/* What a command's first routine returns the address of: the routine that
   describes its display.  That one returns an ext_display. */
enum { EXT_DISPLAY_WINDOW = 1, EXT_DISPLAY_MESSAGE = 2, EXT_DISPLAY_TABLE = 3 };
struct ext_display {
  ext_u32 type;    /* EXT_DISPLAY_* */
  ext_u32 extent;  /* window extents: bits 16-23 the first word, bits 24-31 the second */
  ext_u32 text;    /* message or window header; a table: the address of a list of
                      header strings ended by 0 (at most 19) */
  ext_u32 routine; /* message: its print routine (0: the text); window: its redraw routine */
};

/* Descriptors of the registrations that take more than a routine. */
struct ext_analyzer {               /* 259, 260, 261 */
  ext_u32 unused;
  ext_u32 (*information)(void);
};
struct ext_stack_ex {               /* 266 */
  ext_u32 (*information)(void);
  ext_u32 pattern_length;           /* the stack fill pattern, at most 15 bytes */
  const unsigned char *pattern;
  ext_u32 (*stack_list)(void);
};
struct ext_memory_modification {    /* 278 */
  ext_u32 (*status)(void);
  ext_u32 (*read)(void);
  ext_u32 (*write)(void);
  void *buffer;
  ext_u32 slots;
};

/* The registered routines receive and return (magic: the task's 32-bit
   identity, usually its control block address):
     Task List            ()      -> address of the magics, ended by the "(other)"
                                     magic (0 unless set with EXT_SetMarkers)
     Task Name            (magic) -> address of its name (at most 31 characters used)
     Task Id              (magic) -> the id
     Task Stack           (magic) -> address of 4 words: the magic, two stack
                                     addresses and a fourth word
     Task Get Context     (magic) -> address of triples (name, value, second
                                     value) ended by a null name
     Get Magic Information ()     -> address of 2 words: the address of the
                                     current-task variable and its size
     Get Space Id Information ()  -> the same for the current space id
     Task Space Id, Task Trace Id, Task Hardware Thread, Task TTB,
     Task Has Stack       (magic) -> the value
     Translation List     ()      -> address of pairs ended by a pair whose
                                     first word is -1
     Get Modules          ()      -> address of 2 words: the module-list and the
                                     module-info routine */
void EXT_DefineCommand(const struct ext_command *command);
void EXT_DefineFunction(const struct ext_function *function);
void EXT_DefineAnalyzerList(const struct ext_analyzer *analyzer);
void EXT_DefineAnalyzerStatistics(const struct ext_analyzer *analyzer);
void EXT_DefineAnalyzerTaskState(const struct ext_analyzer *analyzer);
void EXT_DefineTaskId(ext_u32 (*routine)(ext_u32 magic));
void EXT_DefineTaskName(ext_u32 (*routine)(ext_u32 magic));
void EXT_DefineTaskList(ext_u32 (*routine)(void));
void EXT_DefineTaskStack(ext_u32 (*routine)(ext_u32 magic));
void EXT_DefineTaskStackEx(const struct ext_stack_ex *stack);
void EXT_DefineCurrentTask(ext_u32 (*routine)(void));
void EXT_DefineTaskContext(ext_u32 (*routine)(ext_u32 magic));
void EXT_DefineTranslationList(ext_u32 (*routine)(void));
void EXT_DefineMagicInfo(ext_u32 (*routine)(void));
void EXT_DefineSpacePageList(ext_u32 (*routine)(void));
void EXT_DefineSpaceIdInfo(ext_u32 (*routine)(void));
void EXT_DefineTaskSpaceId(ext_u32 (*routine)(ext_u32 magic));
void EXT_DefineModules(ext_u32 (*routine)(void));
void EXT_DefineTaskTraceId(ext_u32 (*routine)(ext_u32 magic));
void EXT_DefineTaskHasStack(ext_u32 (*routine)(ext_u32 magic));
void EXT_DefineMemoryModification(const struct ext_memory_modification *request);
void EXT_DefineTaskHardwareThread(ext_u32 (*routine)(ext_u32 magic));
void EXT_DefineTaskTtb(ext_u32 (*routine)(ext_u32 magic));

/* ---- Symbols and types --------------------------------------------------- */

/* Names shorter than 201 characters; -1 when not found. */
ext_u32 EXT_SymbolAddress(const char *path);           /* 513: start address */
ext_u32 EXT_SymbolSize(const char *path);              /* 514: code or object size
                                                          ('*' prefixes follow pointers) */
ext_u32 EXT_TypeSize(const char *type_path);           /* 515: "type.member.member" */
ext_u32 EXT_TypeOffset(const char *type_path);         /* 516: byte offset of the member */
ext_u32 EXT_ForEachSymbol(const char *pattern, const char *scope, void (*callback)(ext_u32 address, char *name),
                          char *buffer, ext_u32 size); /* 517: the number of matches */
ext_u32 EXT_TypeSizeRemembered(const char *type_path); /* 518: as 515; ".member" paths go on from it */
ext_u32 EXT_FindSymbol(const char *name);              /* 519 */
ext_u32 EXT_SymbolSpaceId(const char *name);           /* 520 */
ext_s32 EXT_EnumName(char *buffer, ext_u32 size, const char *type, ext_u32 value); /* 521 */

/* ---- Target memory, access classes, registers ------------------------------ */

ext_u32 EXT_ReadByte(ext_u32 address);                  /* 769 */
ext_u32 EXT_ReadWord(ext_u32 address);                  /* 770: target byte order */
ext_u32 EXT_ReadLong(ext_u32 address);                  /* 771: target byte order */
ext_s32 EXT_WriteByte(ext_u32 address, ext_u32 value);  /* 772: 0 or -1 */
ext_s32 EXT_WriteWord(ext_u32 address, ext_u32 value);  /* 773 */
ext_s32 EXT_WriteLong(ext_u32 address, ext_u32 value);  /* 774 */
ext_u32 EXT_ReadWidth(ext_u32 address, ext_u32 width);  /* 775: 1 to 4 bytes */
ext_u32 EXT_ReadBuffer(void *buffer, ext_u32 address, ext_u32 length);        /* 785 */
ext_s32 EXT_WriteBuffer(const void *buffer, ext_u32 address, ext_u32 length); /* 786 */
ext_s32 EXT_Probe(ext_u32 address, ext_u32 length);     /* 789: 0 readable, -1 not, -2 too long */
/* 801: the access class of the following reads: 0 the default, 1 absolute
   data, 8 program, 9 absolute program. */
void EXT_SelectAccess(ext_u32 selector);
void EXT_SetAccessClass(const char *class_text);        /* 802: "D:", "P:" ... */
ext_s32 EXT_SetSpaceId(ext_u32 space_id);               /* 803 */
void EXT_RunTo(ext_u32 address);                        /* 817 */
ext_u32 EXT_ReadRegister(ext_s32 number);               /* 832: -1 the PC, -2 the SP */
ext_u32 EXT_SelectCore(ext_u32 core);                   /* 864 */
ext_u32 EXT_CurrentCore(void);                          /* 865 */
ext_u32 EXT_Translate(ext_u32 address);                 /* 1541: logical to physical */

/* ---- Window and message output ---------------------------------------------- */

/* 1024: %[w]s %[w]d %[w]x %c %S (16-bit string), %16x a register pair;
   "\n" ends the line. */
void EXT_Printf(const char *format, ...);
void EXT_Print(const char *text);                      /* 1025 */
void EXT_NewLines(ext_u32 count);                      /* 1026 */
void EXT_PrintWidth(const char *text, ext_u32 width);  /* 1027: cut and padded */
void EXT_Sprintf(char *buffer, const char *format, ...); /* 1039: %2x %4x %8x %16x %d %s %x %S */
void EXT_PrintHex8(ext_u32 value);                     /* 1041 */
void EXT_PrintHex4(ext_u32 value);                     /* 1042 */
void EXT_PrintHex2(ext_u32 value);                     /* 1043 */
void EXT_PrintDecimal5(ext_u32 value);                 /* 1057 */
void EXT_PrintDecimal3(ext_u32 value);                 /* 1058 */
void EXT_PrintSymbol(ext_u32 address, ext_u32 width);  /* 1073 */
void EXT_PrintTarget(ext_u32 address, ext_u32 width);  /* 1074: target text, at most 78 */
ext_u32 EXT_PrintLength(const char *text, ext_u32 length); /* 1075 */
ext_u32 EXT_SymbolName(char *buffer, ext_u32 address, ext_u32 size); /* 1076 */
ext_u32 EXT_ScopedName(char *buffer, ext_u32 address);  /* 1077 */
void EXT_PrintTaskName(ext_u32 magic, ext_u32 width);   /* 1089 */
ext_u32 EXT_LinesBeyond(ext_u32 count);                 /* 1105: 1 when not visible */
void EXT_SetAttribute(ext_u32 attribute);               /* 1106 */
void EXT_NextColumn(void);                              /* 1107: tables */

/* ---- Command arguments and function errors ------------------------------------- */

ext_u32 EXT_Parameter(ext_u32 index);                   /* 1281: the CONFIG values 0 to 19 */
ext_u32 EXT_ValueArgument(const char *prompt);          /* 1297 */
ext_u32 EXT_StringArgument(char *buffer, ext_u32 size, const char *prompt); /* 1298 */
ext_u32 EXT_ValueOrString(char *buffer, ext_u32 size, const char *prompt);  /* 1299 */
/* 1300: pairs (name, value) ended by a null name. */
struct ext_keyword {
  const char *name;
  ext_u32 value;
};
ext_u32 EXT_KeywordArgument(const struct ext_keyword *table, const char *prompt);
void EXT_FunctionError(const char *message);            /* 1313: the function fails */

/* ---- Byte order and markers ------------------------------------------------------- */

ext_u32 EXT_SwapLong(ext_u32 value);                    /* 1537: target order <-> big-endian */
ext_u32 EXT_SwapWord(ext_u32 value);                    /* 1538 */
ext_u32 EXT_LoadTarget(const void *bytes, ext_u32 width); /* 1539 */
void EXT_SetMarkers(ext_u32 other_magic, ext_u32 kernel_magic); /* 1542 */

/* ---- Window fields (in a window's redraw routine) ----------------------------------- */

void EXT_AddressField(const char *command, ext_u32 address);          /* 1793 */
void EXT_HighlightField(const char *command, ext_u32 address);        /* 1794 */
void EXT_TextField(const char *command, ext_u32 address, const char *text); /* 1795: "%s" in command */
void EXT_FieldMenu(const char *menu);                                 /* 1796 */
ext_u32 EXT_Toggle(ext_u32 value);                                    /* 1797: 1 open */
/* In a display-description routine: */
void EXT_WindowUpdateRoutine(void (*routine)(void));                  /* 1809 */
void EXT_WindowCloseRoutine(void (*routine)(void));                   /* 1810 */
struct ext_menu_entry {
  const char *name;
  void (*routine)(void);
};
void EXT_WindowMenu(const struct ext_menu_entry *entries);            /* 1811: up to 4 */
void EXT_WindowExtent(ext_u32 value);                                 /* 1812 */

/* ---- Trace records (analyzer routines) ------------------------------------------------ */

/* 2049: 0 kind (0 none, 1 flow, 2 data), 1 address, 2 data width, 3 data,
   4 and 5 32 or 16 bits gathered from the following records, 6 mark byte,
   7 the high four bits of the first byte. */
ext_u32 EXT_TraceQuery(ext_u32 query);
void EXT_TraceNext(void);                                             /* 2050 */
ext_u32 EXT_TrackStateField(ext_u32 offset, ext_u32 size, ext_u32 *pair); /* 2819 */

/* ---- Breakpoints, messages, commands ------------------------------------------------------ */

void EXT_SetBreakpoint(ext_u32 start, ext_u32 length, ext_u32 types);    /* 2305 */
void EXT_DeleteBreakpoint(ext_u32 start, ext_u32 length, ext_u32 types); /* 2306 */
void EXT_Debug(const char *format, ...);                                 /* 2561: with EXTension.DEBUG */
void EXT_Warning(const char *format, ...);                               /* 2562 */
void EXT_Command(const char *format, ...);                               /* 2577: runs a command line */
ext_u32 EXT_SystemState(void);                                           /* 2578: 0 down, 2 up, 3 no registers */
ext_s32 EXT_HostInfo(char *buffer, ext_u32 kind);                        /* 2579: 3 date, 4 CPU family */
void EXT_SetEvalResult(ext_u32 value);                                   /* 2593 */
ext_u32 EXT_EvalResult(void);                                            /* 2594 */
ext_s32 EXT_KeepData(const void *address, ext_u32 length);               /* 2609: into the loaded image */
ext_s32 EXT_FetchData(void *address, ext_u32 length);                    /* 2610: from the loaded image */
ext_u32 EXT_TaskName(char *buffer, ext_u32 magic);                       /* 2817 */
ext_u32 EXT_InSnapshot(ext_u32 magic);                                   /* 2818 */

/* ---- The service stubs ----------------------------------------------------------------------- */

#ifdef KVN_EXT_SERVICES
#define KVN_EXT_STUB(name, number)                                                  \
  __asm__(".text\n\t.globl " #name "\n\t.type " #name ", @function\n" #name         \
          ":\n\tli 2, " #number "\n\ttw 31, 0, 0\n\tblr\n\t.size " #name ", . - " #name "\n");
KVN_EXT_STUB(EXT_DefineCommand, 257)
KVN_EXT_STUB(EXT_DefineFunction, 258)
KVN_EXT_STUB(EXT_DefineAnalyzerList, 259)
KVN_EXT_STUB(EXT_DefineAnalyzerStatistics, 260)
KVN_EXT_STUB(EXT_DefineAnalyzerTaskState, 261)
KVN_EXT_STUB(EXT_DefineTaskId, 262)
KVN_EXT_STUB(EXT_DefineTaskName, 263)
KVN_EXT_STUB(EXT_DefineTaskList, 264)
KVN_EXT_STUB(EXT_DefineTaskStack, 265)
KVN_EXT_STUB(EXT_DefineTaskStackEx, 266)
KVN_EXT_STUB(EXT_DefineCurrentTask, 267)
KVN_EXT_STUB(EXT_DefineTaskContext, 268)
KVN_EXT_STUB(EXT_DefineTranslationList, 269)
KVN_EXT_STUB(EXT_DefineMagicInfo, 270)
KVN_EXT_STUB(EXT_DefineSpacePageList, 271)
KVN_EXT_STUB(EXT_DefineSpaceIdInfo, 272)
KVN_EXT_STUB(EXT_DefineTaskSpaceId, 273)
KVN_EXT_STUB(EXT_DefineModules, 274)
KVN_EXT_STUB(EXT_DefineTaskTraceId, 275)
KVN_EXT_STUB(EXT_DefineTaskHasStack, 277)
KVN_EXT_STUB(EXT_DefineMemoryModification, 278)
KVN_EXT_STUB(EXT_DefineTaskHardwareThread, 279)
KVN_EXT_STUB(EXT_DefineTaskTtb, 280)
KVN_EXT_STUB(EXT_SymbolAddress, 513)
KVN_EXT_STUB(EXT_SymbolSize, 514)
KVN_EXT_STUB(EXT_TypeSize, 515)
KVN_EXT_STUB(EXT_TypeOffset, 516)
KVN_EXT_STUB(EXT_ForEachSymbol, 517)
KVN_EXT_STUB(EXT_TypeSizeRemembered, 518)
KVN_EXT_STUB(EXT_FindSymbol, 519)
KVN_EXT_STUB(EXT_SymbolSpaceId, 520)
KVN_EXT_STUB(EXT_EnumName, 521)
KVN_EXT_STUB(EXT_ReadByte, 769)
KVN_EXT_STUB(EXT_ReadWord, 770)
KVN_EXT_STUB(EXT_ReadLong, 771)
KVN_EXT_STUB(EXT_WriteByte, 772)
KVN_EXT_STUB(EXT_WriteWord, 773)
KVN_EXT_STUB(EXT_WriteLong, 774)
KVN_EXT_STUB(EXT_ReadWidth, 775)
KVN_EXT_STUB(EXT_ReadBuffer, 785)
KVN_EXT_STUB(EXT_WriteBuffer, 786)
KVN_EXT_STUB(EXT_Probe, 789)
KVN_EXT_STUB(EXT_SelectAccess, 801)
KVN_EXT_STUB(EXT_SetAccessClass, 802)
KVN_EXT_STUB(EXT_SetSpaceId, 803)
KVN_EXT_STUB(EXT_RunTo, 817)
KVN_EXT_STUB(EXT_ReadRegister, 832)
KVN_EXT_STUB(EXT_SelectCore, 864)
KVN_EXT_STUB(EXT_CurrentCore, 865)
KVN_EXT_STUB(EXT_Printf, 1024)
KVN_EXT_STUB(EXT_Print, 1025)
KVN_EXT_STUB(EXT_NewLines, 1026)
KVN_EXT_STUB(EXT_PrintWidth, 1027)
KVN_EXT_STUB(EXT_Sprintf, 1039)
KVN_EXT_STUB(EXT_PrintHex8, 1041)
KVN_EXT_STUB(EXT_PrintHex4, 1042)
KVN_EXT_STUB(EXT_PrintHex2, 1043)
KVN_EXT_STUB(EXT_PrintDecimal5, 1057)
KVN_EXT_STUB(EXT_PrintDecimal3, 1058)
KVN_EXT_STUB(EXT_PrintSymbol, 1073)
KVN_EXT_STUB(EXT_PrintTarget, 1074)
KVN_EXT_STUB(EXT_PrintLength, 1075)
KVN_EXT_STUB(EXT_SymbolName, 1076)
KVN_EXT_STUB(EXT_ScopedName, 1077)
KVN_EXT_STUB(EXT_PrintTaskName, 1089)
KVN_EXT_STUB(EXT_LinesBeyond, 1105)
KVN_EXT_STUB(EXT_SetAttribute, 1106)
KVN_EXT_STUB(EXT_NextColumn, 1107)
KVN_EXT_STUB(EXT_Parameter, 1281)
KVN_EXT_STUB(EXT_ValueArgument, 1297)
KVN_EXT_STUB(EXT_StringArgument, 1298)
KVN_EXT_STUB(EXT_ValueOrString, 1299)
KVN_EXT_STUB(EXT_KeywordArgument, 1300)
KVN_EXT_STUB(EXT_FunctionError, 1313)
KVN_EXT_STUB(EXT_SwapLong, 1537)
KVN_EXT_STUB(EXT_SwapWord, 1538)
KVN_EXT_STUB(EXT_LoadTarget, 1539)
KVN_EXT_STUB(EXT_Translate, 1541)
KVN_EXT_STUB(EXT_SetMarkers, 1542)
KVN_EXT_STUB(EXT_AddressField, 1793)
KVN_EXT_STUB(EXT_HighlightField, 1794)
KVN_EXT_STUB(EXT_TextField, 1795)
KVN_EXT_STUB(EXT_FieldMenu, 1796)
KVN_EXT_STUB(EXT_Toggle, 1797)
KVN_EXT_STUB(EXT_WindowUpdateRoutine, 1809)
KVN_EXT_STUB(EXT_WindowCloseRoutine, 1810)
KVN_EXT_STUB(EXT_WindowMenu, 1811)
KVN_EXT_STUB(EXT_WindowExtent, 1812)
KVN_EXT_STUB(EXT_TraceQuery, 2049)
KVN_EXT_STUB(EXT_TraceNext, 2050)
KVN_EXT_STUB(EXT_SetBreakpoint, 2305)
KVN_EXT_STUB(EXT_DeleteBreakpoint, 2306)
KVN_EXT_STUB(EXT_Debug, 2561)
KVN_EXT_STUB(EXT_Warning, 2562)
KVN_EXT_STUB(EXT_Command, 2577)
KVN_EXT_STUB(EXT_SystemState, 2578)
KVN_EXT_STUB(EXT_HostInfo, 2579)
KVN_EXT_STUB(EXT_SetEvalResult, 2593)
KVN_EXT_STUB(EXT_EvalResult, 2594)
KVN_EXT_STUB(EXT_KeepData, 2609)
KVN_EXT_STUB(EXT_FetchData, 2610)
KVN_EXT_STUB(EXT_TaskName, 2817)
KVN_EXT_STUB(EXT_InSnapshot, 2818)
KVN_EXT_STUB(EXT_TrackStateField, 2819)
#undef KVN_EXT_STUB
#endif

#endif
