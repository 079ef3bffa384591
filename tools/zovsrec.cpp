// The EPROM simulator's S-record and TekHex formats.
#include "tools/zovsrec.h"

#include <algorithm>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/host/state.h"
#include "core/par.h"
#include "symbols/srec.h"

namespace {

constexpr int kLoadSpace = 1;
constexpr int kSaveSpace = 7;
constexpr std::uint32_t kMaxSaveBlock = 4096;

struct ZovSrecState {
  SrecOptions options;
  std::vector<std::uint8_t> block;
};
ZovSrecState g_state;
void StateReset() { g_state = ZovSrecState{}; }
KvnResetRegistration g_stateReset(StateReset);

LoadJob& Job() { return LOAD_CurrentJob(); }

void ResetOptions() {
  g_state.options = SrecOptions{};
  g_state.block.clear();
  LOAD_State().textFile = true;
}

void ParseLoadOptions() {
  if (Job().parseAddressArgs) Job().parseAddressArgs(7);
  SREC_ParseOptions(g_state.options, Job().loadOptions);
}

void ParseSaveOptions() {
  if (Job().parseAddressArgs) Job().parseAddressArgs(7);
  SREC_ParseOptions(g_state.options, Job().saveOptions);
}

// Record data go to the job's block writer; a refused block ends the load
// (what was written before it stays).
class ZovSink : public SrecSink {
 public:
  void Store(std::uint32_t address, const std::uint8_t* data, std::uint32_t length) override {
    if (Job().writeBlock(kLoadSpace, address + g_state.options.offset, data, length) < 0) LOAD_Throw();
  }
};

int SrecLoad() {
  LoadTextReader in(Job().file);
  ZovSink sink;
  const int r = SREC_LoadStep(in, sink, Job().blockSize, OS_GetTimeMs() + Job().progressInterval);
  LOAD_State().symbolDone = FILE_Tell(Job().file);
  return r;
}

int TekHexLoad() {
  LoadTextReader in(Job().file);
  ZovSink sink;
  const int r = TEKHEX_LoadStep(in, sink, OS_GetTimeMs() + Job().progressInterval);
  LOAD_State().symbolDone = FILE_Tell(Job().file);
  return r;
}

// One block of the save: the largest multiple of the record length that the
// block size holds.  A record holds at most 250 to 252 data bytes (its count
// byte is 8 bits); a longer RECORDLEN gives records of that size.
int SaveStep(int type) {
  LoadJob& job = Job();
  const std::uint32_t record = std::clamp<std::uint32_t>(g_state.options.recordLength, 1, SREC_MaxRecordData(type));
  const std::uint32_t limit = std::min(kMaxSaveBlock, std::max<std::uint32_t>(job.blockSize, record));
  std::uint32_t n = record * std::max<std::uint32_t>(1, limit / record);
  g_state.block.resize(n);
  AddressValue at;
  const int r = job.readBlock(kSaveSpace, &at, g_state.block.data(), &n);
  if (r < 0) LOAD_Throw();
  if (r == 0) {
    SREC_WriteEndRecord(job.file, type);
    return 0;
  }
  if (n == 0) return 1;
  job.cursor = at.offset + n;
  SREC_WriteRecords(job.file, type, at.offset + g_state.options.offset, g_state.block.data(), n, record);
  return 1;
}

int SaveS1() { return SaveStep(1); }
int SaveS2() { return SaveStep(2); }
int SaveS3() { return SaveStep(3); }

}  // namespace

std::uint32_t ZOV_SrecRecordLength() { return g_state.options.recordLength; }
std::uint32_t ZOV_SrecOffset() { return g_state.options.offset; }

const LoadFormatDescriptor ZOV_S1Format{&ResetOptions, &ParseLoadOptions, &LOAD_DefaultPrepare, &SrecLoad,
                                        &LOAD_DoneHook, &ResetOptions,    &ParseSaveOptions,    &LOAD_DefaultPrepare,
                                        &SaveS1,        &LOAD_DoneHook,   "S1Record"};
const LoadFormatDescriptor ZOV_S2Format{&ResetOptions, &ParseLoadOptions, &LOAD_DefaultPrepare, &SrecLoad,
                                        &LOAD_DoneHook, &ResetOptions,    &ParseSaveOptions,    &LOAD_DefaultPrepare,
                                        &SaveS2,        &LOAD_DoneHook,   "S2Record"};
const LoadFormatDescriptor ZOV_S3Format{&ResetOptions, &ParseLoadOptions, &LOAD_DefaultPrepare, &SrecLoad,
                                        &LOAD_DoneHook, &ResetOptions,    &ParseSaveOptions,    &LOAD_DefaultPrepare,
                                        &SaveS3,        &LOAD_DoneHook,   "S3Record"};
const LoadFormatDescriptor ZOV_TekHexFormat{&ResetOptions,
                                            &ParseLoadOptions,
                                            &LOAD_DefaultPrepare,
                                            &TekHexLoad,
                                            &LOAD_DoneHook,
                                            &LOAD_NotImplemented,
                                            &LOAD_NotImplemented,
                                            &LOAD_NotImplementedStep,
                                            &LOAD_NotImplementedStep,
                                            &LOAD_NotImplemented,
                                            "TekHex"};
