// The Java command group of the debugger (Java.CONFIG, Java.MAP) and the
// disassembler's question for byte code.
#pragma once

struct CommandEntry;

// The rows of the Java group; the other Java commands join it here.
extern CommandEntry JAVA_CommandTable[];

void JAVA_InstallCommands();
