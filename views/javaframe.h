// The registers of the Java virtual machine in a stack frame: read from the
// register locations of the Java address map and from the machine's frame
// structures in target memory, the walk from a Java frame to its caller,
// the Java awareness commands and the Java.state window.  The frame
// structures are target memory and untrusted: walks over them are bounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"

struct JavaLocation;
struct RegisterSnapshot;
struct CommandEntry;

// The value of a register location in the frame: 1 and the value, or 0.
int JAVA_EvalLocation(const std::uint32_t* frame, const JavaLocation& location, std::uint32_t* value);
// Sets the VM words of the frame (a register set of kSnapshotWords words).
void JAVA_ReadVmState(std::uint32_t* frame);
void JAVA_ReadVmState(RegisterSnapshot* snapshot);
// The VM register CB of the current registers, with its access word (0
// when the current frame is not in the virtual machine).
AddressValue JAVA_CurrentClassRegister();
// CB from MB for J2ME_CDC.
void JAVA_CdcClassOfMethod(std::uint32_t* frame);

// The most native frames of the interpreter that the walk from a KAFFE
// frame passes before it gives up on finding the calling Java frame.
inline constexpr int kJavaNativeFramesMax = 10;
// The frame becomes that of the calling Java frame: 1, -1 when the frame is
// not in the VM (or the machine has no frames), else the status of a failed
// read or native unwind.  saveAddresses as for the native unwind.
int JAVA_UnwindVmFrame(RegisterSnapshot* snapshot, std::uint32_t* saveAddresses);

// The lines of the Java.state window's body: the kind, IP, FP, LP, CP, MB,
// CB and SP of the current registers (symbols not included).
std::vector<std::string> JAVA_StateLines();

// Java.ON, Java.OFF, Java.RESet and Java.state.
extern CommandEntry JAVA_FrameCommandTable[];
