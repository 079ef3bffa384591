// The virtual machine whose code the Java space holds.  The Java awareness
// selects it (Java.CONFIG); the byte-code decoder reads it on every decode.
#pragma once

#include <cstdint>

enum class JavaVmKind : std::uint8_t {
  J2ME_CLDC = 0,
  PEARL90 = 1,
  J2ME_CDC = 2,
  KAFFE = 3,
};

// The selected machine; J2ME_CLDC until one is selected.
JavaVmKind JAVA_MachineKind();
void JAVA_SetMachineKind(JavaVmKind kind);
