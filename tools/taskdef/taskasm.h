// The assembler of task definition files and of their machine programs:
// kvn_mktask (mktask.cpp) turns a definition source into the file that
// TASK.CONFIG reads, and the tests assemble their programs with it.  The
// language is described in README.md ("Writing a task definition").
//
// One statement a line; ";" starts a comment; "name:" defines a label (an
// image offset; branches and GOSUBs may reach any label of the file).
// Operands are separated by commas: numbers (decimal, 0x hex, negative),
// constants and sums of them ("TCB_STATE+ITEM_OWNER"), "texts"
// (zero-terminated where the instruction wants a text), labels.
//
// File directives:
//   .equ NAME, value        a constant, defined before its first use
//   .header N               the header, N command records allowed
//   .record TYPE ...        a record: end, command "S","L","label",
//                           taskid, taskname, tasklist, hook0..hook3,
//                           function "NAME",result,descriptor,type1,type2,
//                           or a number (an invalid type); its length is
//                           computed unless ".length N" follows
//   .length N               overrides the current record's length
//   .byte b, ...            raw bytes; .word w (32 bits), .half h (16 bits)
//   .text "s"               raw text with its zero
// Instructions (see the machine's opcode table for the encodings):
//   end  ret  nl  endargs  setpc [nowait]
//   b L  beq imm,L  bne imm,L  blt/bge/bgt/ble imm,L  bouter n,L
//   binside lo,hi,L  boutside lo,hi,L  gosub L,delta
//   arg "label"  argtask  argkey "label","KEY"=v,...  argopt off,max,"label"
//   read n,off  write n,off  trace sel  tracemark  tracenext  bp types
//   access k  li imm  lc index  load sub,off  save sub,off
//   arith sub,off,imm  strncmp off,off2,n  strcmp off,"text"
//   field imm  fieldd off,imm  fieldtext "cmd"  fieldmenu "menu","cmd"
//   print sub,width  printtext sub,off,n  printdata off,lenoff
//   printtime  printver  printmask width,mask,value,"t",...,0,0,"default"
//   printindex width,"default","t0",...
//   skip n  text "s"  attr n  error "s"  eval n  sym sub,"path"  taskname off,n
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace taskasm {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole definition file.
std::vector<std::uint8_t> AssembleFile(const std::string& source);
// A program alone (labels from offset 0), for running without a file.
std::vector<std::uint8_t> AssembleProgram(const std::string& source);

}  // namespace taskasm
