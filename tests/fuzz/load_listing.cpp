// Assembler listings: the low two bits of the first byte choose the dialect
// (HPASM, HPASM2, IAR, GHILLS); the rest is the listing.  It is read by the
// reader alone and, with bit 2 set, also loaded with sYmbol.LSTLOAD into a
// program made from a small symbol file.
#include <string>

#include "core/cbf.h"
#include "symbols/ldlisting.h"
#include "symbols/load.h"
#include "symbols/symsettings.h"
#include "tests/fuzz/fuzz_env.h"
#include "views/loadrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto dialect = static_cast<ListingDialect>(data[0] & 3);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  SYM_ReadListing(dialect, text);
  if (!(data[0] & 4)) return 0;
  fuzz::StartDebugger();
  LOAD_RegisterCommands();
  SYM_RegisterCommands();
  static const char kWords[4][8] = {"HPASM", "HPASM2", "IAR", "GHILLS"};
  const std::string symbols = "$$ MOD\n  a 10\n$$\n";
  const std::string program = fuzz::WriteTemp("prog.sym", reinterpret_cast<const std::uint8_t*>(symbols.data()),
                                              symbols.size());
  const std::string listing = fuzz::WriteTemp("fuzz.lst", data + 1, size - 1);
  fuzz::Guarded([&] {
    CBF_Execute("SYStem.Up");
    CBF_Execute(("Data.LOAD.sYm " + program + " /NoCODE").c_str());
    CBF_Execute((std::string("sYmbol.LSTLOAD.") + kWords[data[0] & 3] + " \\\\prog " + listing + " 0x1000").c_str());
    CBF_Execute((std::string("sYmbol.LSTLOAD.") + kWords[data[0] & 3] + " \\\\prog\\MOD " + listing).c_str());
  });
  return 0;
}
