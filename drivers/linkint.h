// The link's shared state: the settings of the module-bus driver, the
// switches of the message layer and the entry points of the transports.
// Only the link's own units (drivers/link*.cpp, drivers/drvtorvix.cpp)
// include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "drivers/drv.h"
#include "drivers/link.h"

enum class LinkConnectionMode : std::uint8_t { Normal = 0, AutoAbort = 1, QueryConnect = 2, AutoConnect = 3, AutoRetry = 4 };
enum class LinkTransportKind : std::uint8_t { None, Usb, Citrix, Ethernet };

// Connection kinds of the module-bus driver.
inline constexpr int kLinkKindNone = -1;
inline constexpr int kLinkKindCard = 0;
inline constexpr int kLinkKindFixedAdapter = 4;
inline constexpr int kLinkKindNetwork = 6;

inline constexpr std::uint32_t kLinkAllDevices = 0xFFFFFFFFu;  // no "USE=" given

struct LinkFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct LinkState {
  // ---- Settings of the configuration lines ----
  int connectionKind = kLinkKindNone;
  std::uint32_t cardAddress = 0x350;
  int parallelPort = 0;
  std::uint32_t deviceNumber = 0;
  std::string driverName = "DrvKezNt";
  std::uint32_t useMask = kLinkAllDevices;
  std::uint32_t coreNumber = 0;
  LinkConnectionMode mode = LinkConnectionMode::Normal;
  bool askBeforeTakeover = false;
  std::uint32_t packetLimit = 15360;  // adapter requests of the boot and the packet test
  std::string node = "kvn";
  std::vector<std::string> pool;
  bool broadcast = false;
  bool etherAddressSet = false;
  std::uint8_t etherAddress[6] = {};
  std::uint16_t boxPort = 20000;
  std::uint16_t hostPort = 0;
  std::uint32_t packetLength = 1024;
  std::uint32_t delayUs = 0;
  bool noPipe = false;

  // ---- Message layer ----
  LinkTransportKind transport = LinkTransportKind::None;
  bool networkSelected = false;
  bool moduleBusEnabled = true;
  int packing = 2;  // 0 off, 1 on, 2 automatic (on)
  std::unique_ptr<std::FILE, LinkFileCloser> trace;
  bool claimPerExchange = false;
  int claimRetries = 40000;
  bool claimed = false;
  int generation = 1;
  std::int32_t channel0Address = 0;
  int lastChannel = 0;
  bool noPipelining = false;
  std::uint16_t expectedFirmware = kLinkFirmwareVersion;
  int instance = 0;  // 1: the second debugger instance on the box

  // ---- Facts of the connected box ----
  int ethernetKind = 0;  // 1-3 once connected over Ethernet
  int usbKind = 0;       // 1 USB 1.x, 2 USB 2.0
  bool v3Adapter = false;
  bool started = false;  // the start of the module-bus driver went through
  std::vector<std::uint8_t> versionText;  // the box's two texts, each zero-terminated
  LinkInterfaceInfo interfaceInfo;
  std::string currentNode;  // the node being connected (Ethernet)
  std::uint32_t resyncCount = 0;
  std::uint32_t reorderCount = 0;

  // The packing buffer of the exchange and the record of box requests.
  std::vector<std::uint8_t> packed = std::vector<std::uint8_t>(kLinkPackedBytes + 8);
  std::vector<std::uint8_t> boxRecord = std::vector<std::uint8_t>(kLinkRecordSize);
};
LinkState& LINK_State();

// Writes the device selection of a claim request ("USE=" mask and core
// number) into bytes 4 to 7 of the request record.
void LINK_PutClaimSelection(std::span<std::uint8_t> request);

// A reply the transport has gathered completely: false drops it, and the
// transport resynchronises and repeats the message as after a loss.
using LinkReplyCheck = std::function<bool(std::size_t length)>;

// A start error of a transport: the text and its code (20 local and address
// errors, device in use; 40 claim and communication errors; 50 box not
// found or not responding).  The reply record gets the text, its length at
// least the code.
void LINK_StartError(DrvRecord reply, int code, const std::string& text);

// The choice of the connection mode after repeated failures: ends the
// program (AUTOABORT; or the user's "yes" in the other modes except
// AUTORETRY) or returns to go on.
void LINK_DecideAfterFailures();
inline constexpr const char* kLinkFailedRetrying = "Communication with KORVANE failed, retrying...";
inline constexpr const char* kLinkAbortQuestion = "Communication with KORVANE failed.\n\nAbort Driver anyway ? ";

// ---- Ethernet transport (drivers/linketh.cpp) ----
int ETH_Connect(DrvRecord reply);
int ETH_Exchange(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel, std::span<std::uint8_t> buffer,
                 std::size_t length, const LinkReplyCheck& check);
int ETH_PollStream();
void ETH_StartStream(LinkStreamCallback callback);
void ETH_Disconnect(DrvRecord reply);
int ETH_PipelineDepth(int n);
bool ETH_Connected();
// Uses an open datagram socket, already connected to the box, as the link
// (its receive sequence next); the transport closes it.
void ETH_AttachSocket(int fd, std::uint16_t receiveSequence);

// ---- The registered Citrix transport (drivers/link.cpp) ----
const LinkHostTransport* LINK_CitrixTransport();
const LinkAdapterTransport* LINK_AdapterTransport();
// The registered exchange; a reply the check refuses counts as none (0).
int LINK_CitrixExchange(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel,
                        std::span<std::uint8_t> buffer, std::size_t length, std::int32_t replyLimit,
                        const LinkReplyCheck& check);

// ---- USB transport (drivers/linkusb.cpp) ----
int USB_Start(DrvRecord reply);
int USB_Claim();
int USB_Exchange(LinkMode mode, std::uint16_t moduleAddress, std::uint8_t channel, std::span<std::uint8_t> buffer,
                 std::size_t length, std::int32_t replyLimit, const LinkReplyCheck& check);
void USB_Stop(DrvRecord reply);
bool USB_ClaimInterface(int retries);
bool USB_ReleaseInterface();
void USB_StartStream(LinkStreamCallback callback);
int USB_PollStream();
