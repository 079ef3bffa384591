// Status codes, their keys, texts and arguments, and the pending error.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusymhooks.h"
#include "tests/support/emu_fixture.h"

namespace {

// Feeds status codes into the status layer and checks the key, text and argument that describe the
// pending error afterwards. EMU_ReportError takes a bare code, while EMU_RecordStatus also takes a
// message whose payload and parameter words supply text and argument. The pending error is shared
// state that the next report overwrites, so the checks have to follow their own report directly.
// The later tests follow the pending error further, to where it is raised, shown on the message
// line or found by checking an executed message.
class StatusTest : public EmuTest {};

struct Row {
  int code;
  const char* key;
  const char* text;
};

// Samples of the table: first and last rows, shared keys and texts, and
// the rows next to gaps.
const Row kRows[] = {
    {2, "#emu_errrun", "target running"},
    {5, "#emu_errpassiv", "passiv mode"},
    {38, "#emu_errctsact", "CTS is active"},
    {45, "#emu_errvmact", "VM is active"},
    {55, "#emu_errdictfull", "dictionary full error"},
    {59, "#emu_errnotpossible", "function not supported by this device"},
    {61, "#emu_errblockedsecure", "function blocked by device security"},
    {62, "#emu_errnotrans", "MMU translation fail"},
    {63, "#emu_errfpgaconfigimposs", "Impossible to configure FPGA because debugger is up"},
    {100, "#zhrn_nosync", "zarnhollow no soc sync"},
    {101, "#zhrn_muxfail", "zarnhollow soc mux fail"},
    {114, "#emu_errvmnotvalid", "VM contents not valid"},
    {115, "#emu_errnotallowed", "memory address not allowed by map table"},
    {116, "#emu_errnotrans", "MMU translation fail"},
    {127, "#emu_errnofpu", "fpu off"},
    {131, "#emu_errntp", "emulator wrong probe"},
    {132, "#emu_errnap", "emulator wrong probe"},
    {148, "#emu_errrommap", "emulator ROM mapping error"},
    {150, "#emu_errseq", "emulator sequencer error"},
    {152, "#emu_erridpf", "emulator internal dual-port fail"},
    {154, "#emu_errkezshr", "emulator torvix sharing conflict"},
    {165, "#emu_errnocore", "emulator multicore config error"},
};

TEST_F(StatusTest, EveryCodeHasItsKeyTextAndArgument) {
  // Codes expected to have an entry of their own: 2 to 165 is 164 codes, less 5 single ones, 36
  // (64 to 99) and 12 (102 to 113), which leaves 111.
  std::set<int> listed;
  for (int c = 2; c <= 165; ++c) listed.insert(c);
  // 39 and 60 are real gaps and must come out as the fatal error; 120, 149 and 153 are removed
  // because the loop tests them in a branch of their own.
  for (int c : {39, 60, 120, 149, 153}) listed.erase(c);
  for (int c = 64; c <= 99; ++c) listed.erase(c);
  for (int c = 102; c <= 113; ++c) listed.erase(c);

  for (int code = 0; code <= 255; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(EMU_ReportError(code), code == 0 ? 1 : code);
    // Codes 0 and 1 both end as pending code 1 with an empty key, which is the state without an
    // error.
    if (code <= 1) {
      EXPECT_EQ(EMU_PendingCode(), 1);
      EXPECT_STREQ(EMU_PendingKey(), "");
      continue;
    }
    EXPECT_EQ(EMU_PendingCode(), code);
    // These texts come from a reply. EMU_ReportError passes no message, so just the "!!" prefix is
    // left.
    if (code == 120 || code == 149 || code == 153) {
      EXPECT_STREQ(EMU_PendingKey(), "!!");
      EXPECT_STREQ(EMU_PendingText(), "!!");
    } else if (listed.count(code)) {
      // Only the form of the key is tested for each listed code; exact keys and texts are compared
      // for the samples in kRows.
      EXPECT_NE(std::string(EMU_PendingKey()), "#emu_errfatal");
      EXPECT_EQ(EMU_PendingKey()[0], '#');
      EXPECT_TRUE(EMU_StatusKnown(code));
    } else {
      // Two digits and the terminator fit, since the loop ends at 255 (FF). Code 64, for example,
      // gives "40".
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", code);
      EXPECT_STREQ(EMU_PendingKey(), "#emu_errfatal");
      EXPECT_STREQ(EMU_PendingText(), "emulator fatal error");
      EXPECT_STREQ(EMU_PendingArgument(), hex);
    }
  }
  for (const Row& r : kRows) {
    EMU_ReportError(r.code);
    EXPECT_STREQ(EMU_PendingKey(), r.key) << r.code;
    EXPECT_STREQ(EMU_PendingText(), r.text) << r.code;
  }
  EMU_ReportError(200);
  EXPECT_STREQ(EMU_PendingArgument(), "C8");
}

TEST_F(StatusTest, HardwareTextsComeFromTheReply) {
  EmuMessage* m = EMU_NewMessage();
  std::strcpy(reinterpret_cast<char*>(m->Payload()), "abc");
  EMU_RecordStatus(149, m);
  EXPECT_STREQ(EMU_PendingKey(), "!!abc");
  EXPECT_STREQ(EMU_PendingText(), "!!abc");
  // At most 197 characters of the reply are taken.
  std::memset(m->Payload(), 'x', 400);
  // The payload holds 400 characters without a terminator among them, so the length limit ends the
  // text: 2 for "!!" plus 197.
  EMU_RecordStatus(120, m);
  EXPECT_EQ(std::strlen(EMU_PendingKey()), 2u + 197u);
}

TEST_F(StatusTest, ArgumentsNameTheFailingAddressOrDetail) {
  EmuMessage* m = EMU_NewMessage();
  m->SetWord(kEmuParam0, 0x1000);
  m->SetWord(kEmuParam1, 0x21100000);  // D:
  m->bytes[kEmuDetail] = 0x3C;
  // The code selects the form of the argument. The same message gives a padded eight-digit address
  // for 15, a short one for 144, the detail byte for 158 and nothing for 2.
  EMU_RecordStatus(15, m);
  EXPECT_STREQ(EMU_PendingArgument(), "  D:00001000");
  EMU_RecordStatus(144, m);
  EXPECT_STREQ(EMU_PendingArgument(), "D:0x1000");
  EMU_RecordStatus(158, m);
  EXPECT_STREQ(EMU_PendingArgument(), "3C");
  EMU_RecordStatus(2, m);
  EXPECT_STREQ(EMU_PendingArgument(), "");
  // With space ids (the symbol layer's mode, stood in for by its hook) the
  // field carries the space id.
  const EmuSymbolHooks saved = EMU_Symbols();
  // Starting from a copy keeps the other hooks working; only the space mode is replaced.
  EmuSymbolHooks spaces = saved;
  spaces.spaceMode = [] { return 1; };
  EMU_RegisterSymbolHooks(spaces);
  m->SetWord(kEmuParam1, 0x21000012);
  EMU_RecordStatus(18, m);
  // The hooks go back before the check, so the space id 0012 appears only if the argument was
  // formed while the status was recorded.
  EMU_RegisterSymbolHooks(saved);
  EXPECT_STREQ(EMU_PendingArgument(), " SD:0012:00001000");
}

TEST_F(StatusTest, RaisingShowingAndChecking) {
  EMU_ReportError(0);
  EXPECT_EQ(Raised([] { EMU_RaiseLastError(); }), "");
  EMU_ReportError(3);
  EXPECT_EQ(Raised([] { EMU_RaiseLastError(); }), "#emu_errnotrun");

  EMU_ReportError(140);
  // Emptying the line first makes the next check see only what EMU_ShowLastError itself writes.
  WIN_ClearMessageLine();
  EMU_ShowLastError();
  EXPECT_EQ(Key(), "");  // fatal codes were shown by the message layer
  EMU_ReportError(13);
  EMU_ShowLastError();
  EXPECT_EQ(Key(), "#emu_errnodacc");

  EXPECT_EQ(EMU_CheckMessageResult(nullptr), 0);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(13);
  EMU_ExecuteMessage(m, 0, 16);
  EXPECT_EQ(EMU_CheckMessageResult(m), 0);
  // From here the target answers with status 16, which the check has to turn into a raised error
  // instead of a return value.
  target_.status = 16;
  m = EMU_NewMessage();
  m->SetCode(13);
  EMU_ExecuteMessage(m, 0, 16);
  EXPECT_EQ(Raised([m] { EMU_CheckMessageResult(m); }), "#emu_errbuserr");
  EXPECT_EQ(m->Code(), 0);  // completed before raising
}

TEST_F(StatusTest, FpuRegistersOfAProcessorWithoutFpu) {
  EXPECT_EQ(EMU_FpuAccessUnavailable(), 127);
  EXPECT_EQ(EMU_PendingCode(), 127);
  EXPECT_EQ(EMU_FpuRegistersValid(), 127);
  EXPECT_EQ(EMU_StatusByte(0x1FF), 0xFF);
}

}  // namespace
