// The JEX device: its script functions and the registration of its root
// table and hooks.
#include <string>

#include "core/dev.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "tools/jex.h"
#include "tools/pattern.h"

namespace {

// The digital pin named by the argument, once the state is read; else
// "##JEX_NOSPOD".
int DigitalPin(const void* const* args) {
  const int pin = JEX_FindPin(std::string(ZevArgText(args, 0)));
  if (pin < 0 || pin >= kJexFirstInput || !JEX_ReadState()) PAR_FunctionError("##JEX_NOSPOD");
  return pin;
}

// The bits of a pin from a 64-bit word of the pins.
std::uint64_t PinValue(int pin, std::uint64_t word) {
  int first = pin, count = 1;
  if (pin >= kJexAllPins) {
    first = 0;
    count = 64;
  } else if (pin >= kJexFirstLong) {
    first = (pin - kJexFirstLong) * 32;
    count = 32;
  } else if (pin >= kJexFirstWord) {
    first = (pin - kJexFirstWord) * 16;
    count = 16;
  } else if (pin >= kJexFirstGroup) {
    first = (pin - kJexFirstGroup) * 8;
    count = 8;
  }
  const std::uint64_t mask = count >= 64 ? ~0ull : (1ull << count) - 1;
  return (word >> first) & mask;
}

void Pod(void* result, const void* const* args) {
  const int pin = DigitalPin(args);
  ZevResult64(result, PinValue(pin, JEX_State().podLevels));
}

// The wait bits of the groups of the pin (a pin of a waiting group reads 1).
void Trigger(void* result, const void* const* args) {
  const int pin = DigitalPin(args);
  std::uint64_t word = 0;
  for (int g = 0; g < 8; ++g) {
    if ((JEX_State().waitMask >> g) & 1) word |= 0xFFull << (8 * g);
  }
  ZevResult64(result, PinValue(pin, word));
}

void In(void* result, const void* const* args) {
  const int pin = JEX_FindPin(std::string(ZevArgText(args, 0)));
  if (pin < kJexFirstInput || pin >= kJexFirstOutput) PAR_FunctionError("##JEX_NOSPOD");
  const int channel = pin - kJexFirstInput;
  const int code = JEX_ReadInput(channel, JEX_State().inputModes[static_cast<std::size_t>(channel)]);
  ZevResultFloat(result, MATH_FloatDiv(MATH_IntToFloat(514), MATH_IntToFloat(code * 10)));
}

void Level(void* result, const void* const*) {
  std::int64_t value = -1;
  if (JEX_ReadState()) {
    switch (JEX_State().levelState) {
      case 0: value = 3; break;
      case 1: value = 1; break;
      case 2: value = 0; break;
      case 3: value = 2; break;
      default: break;
    }
  }
  ZevResult64(result, static_cast<std::uint64_t>(value));
}

void Con(void* result, const void* const*) { ZevResultBool(result, JEX_ReadState() && JEX_State().connection != 0); }

void BuildNumber(void* result, const void* const*) { ZevResult64(result, kKvnBuildNumber); }

}  // namespace

void JEX_RegisterDevice() {
  DEV_ProvideFunction(DEV_JexFunctions, "POD", &Pod, kParTHex);
  DEV_ProvideFunction(DEV_JexFunctions, "TRIGGER", &Trigger, kParTHex);
  DEV_ProvideFunction(DEV_JexFunctions, "IN", &In, kParTFloat);
  DEV_ProvideFunction(DEV_JexFunctions, "LEVEL", &Level, kParTHex);
  DEV_ProvideFunction(DEV_JexFunctions, "CON", &Con, kParTBoolean);
  DEV_ProvideFunction(DEV_JexFunctions, "VERSION.BUILD", &BuildNumber, kParTInteger);
  // The module's pattern generator speaks on the tool's channel.
  PAT_JexGenerator().send = &JEX_SendPatternMessage;
  PAT_JexGenerator().canSend = &JEX_PatternCanSend;
  SystemDeviceOwner owner;
  owner.rootTable = JEX_RootTable;
  owner.statusPainter = &JEX_StateLine;
  owner.afterUpdate = &JEX_Poll;
  owner.beforeUpdate = &JEX_BeforeCommand;
  owner.init = &JEX_Init;
  DEV_RegisterOwner(DEV_Jex(), owner);
}
