// The diagnostic commands of the shared-resource client, numbered from
// 0x1F00 and reached through the diagnostic command of the debug hardware:
// the tree print, a test broadcast, a test link, a test value and the
// framework's self test.
#pragma once

#include <cstdint>

class CSharedResourceClient;
class CSRComponent;

inline constexpr std::uint32_t kSRDiagBase = 0x1F00;

// The diagnostic callback: runs the command when a client host exists.
void SR_DiagCallback(std::uint32_t number, std::uint32_t value1, std::uint32_t value2, std::uint32_t value3);
// Number 1 lists the commands; a status.
int SR_DiagCommand(CSharedResourceClient& client, std::uint32_t base, std::uint32_t number);

// Prints an event of a watched component (and, for a value's update, the
// old and new values); 1.
class CDiagSimpleValueChangedNotificationClass {
 public:
  int OnValueEventDump(CSRComponent* component, std::uint32_t code, void* data);
};
