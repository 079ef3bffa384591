// The POD window, declared as a form: one row per pod of the modules
// present, with the pod's button, its threshold in volts (typed in through
// POD.L) and the threshold as a bar.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "trace/integrator/hsla.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/methods/methodwin.h"
#include "trace/pod/pod.h"
#include "trace/probe/probe.h"

namespace {

bool IsProbe(int pod) { return pod >= 0 && pod < 4; }

// Probe pods with one decimal, the others with two.
template <int Pod>
std::string Threshold() {
  const std::uint32_t t = POD_Setup(Pod).threshold;
  if (IsProbe(Pod)) {
    const std::uint32_t tenths = (t * 100 + 128) / 256;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  }
  const std::uint32_t hundredths = (t * 100 + 20) / 40;
  const std::string fraction = std::to_string(hundredths % 100);
  return std::to_string(hundredths / 100) + "." + (fraction.size() < 2 ? "0" : "") + fraction;
}

template <int Pod>
int Bar() {
  const std::uint32_t t = POD_Setup(Pod).threshold;
  return static_cast<int>(IsProbe(Pod) ? std::min<std::uint32_t>(t * 200 / 128, 200) : std::min<std::uint32_t>(t, 200));
}

// Which pods a row is for.
enum class Owner { Probe, ProbeStandard, ProbeSoc, Jaxtel, Integrator };

struct PodRow {
  Owner owner;
  const char* button;   // "POD A"
  const char* command;  // the button's: the pod's own window
  const char* level;    // the field's command
  std::string (*threshold)();
  int (*bar)();
};

template <int Pod>
constexpr PodRow Row(Owner owner, const char* button, const char* command, const char* level) {
  return {owner, button, command, level, &Threshold<Pod>, &Bar<Pod>};
}

constexpr PodRow kPods[] = {
    Row<0>(Owner::Probe, "POD 00-15", "POD.state 00-15", "POD.L 00-15 "),
    Row<1>(Owner::Probe, "POD 16-31", "POD.state 16-31", "POD.L 16-31 "),
    Row<2>(Owner::Probe, "POD 32-47", "POD.state 32-47", "POD.L 32-47 "),
    Row<3>(Owner::ProbeStandard, "POD 48-63", "POD.state 48-63", "POD.L 48-63 "),
    Row<3>(Owner::ProbeSoc, "POD SOC", "POD.state SOC", "POD.L SOC "),
    Row<kPodJaxtel>(Owner::Jaxtel, "POD IP", "POD.state IP", "POD.L IP "),
    Row<0x10>(Owner::Integrator, "POD A", "POD.state A", "POD.L A "),
    Row<0x11>(Owner::Integrator, "POD B", "POD.state B", "POD.L B "),
    Row<0x12>(Owner::Integrator, "POD C", "POD.state C", "POD.L C "),
    Row<0x13>(Owner::Integrator, "POD D", "POD.state D", "POD.L D "),
    Row<0x14>(Owner::Integrator, "POD E", "POD.state E", "POD.L E "),
    Row<0x15>(Owner::Integrator, "POD F", "POD.state F", "POD.L F "),
    Row<0x18>(Owner::Integrator, "POD J", "POD.state J", "POD.L J "),
    Row<0x19>(Owner::Integrator, "POD K", "POD.state K", "POD.L K "),
    Row<0x1A>(Owner::Integrator, "POD L", "POD.state L", "POD.L L "),
    Row<0x1B>(Owner::Integrator, "POD M", "POD.state M", "POD.L M "),
    Row<0x1C>(Owner::Integrator, "POD N", "POD.state N", "POD.L N "),
    Row<0x1D>(Owner::Integrator, "POD O", "POD.state O", "POD.L O "),
};

bool Shown(Owner owner) {
  const bool probe = PROBE_Present();
  const bool soc = probe && PROBE_Config().soc;
  switch (owner) {
    case Owner::Probe: return probe;
    case Owner::ProbeStandard: return probe && !soc;
    case Owner::ProbeSoc: return soc;
    case Owner::Jaxtel: return ANAPROBE_Setup().present;
    case Owner::Integrator: return HSLA_Present();
  }
  return false;
}

// The rows of the pods shown, one form per set of pods (kept: open
// windows refer to their form).
struct Layout {
  std::vector<StateRow> rows;
  StateForm form;
};

const StateForm& FormOfPods() {
  static std::map<std::uint32_t, std::unique_ptr<Layout>> layouts;
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < std::size(kPods); ++i)
    if (Shown(kPods[i].owner)) key |= 1u << i;
  auto& layout = layouts[key];
  if (!layout) {
    layout = std::make_unique<Layout>();
    int line = 1;
    layout->rows.push_back(StateRow::Label(0, 0, 40, "  pod        threshold"));
    for (std::size_t i = 0; i < std::size(kPods); ++i) {
      if (!((key >> i) & 1)) continue;
      const PodRow& p = kPods[i];
      layout->rows.push_back(StateRow::Button(line, 0, 11, p.button, p.command));
      layout->rows.push_back(StateRow::Field(line, 12, 8, 16, p.level, p.threshold));
      layout->rows.push_back(StateRow::Bar(line, 21, 20, p.bar));
      ++line;
    }
    layout->form.rows = layout->rows;
    layout->form.title = "POD";
    layout->form.help = "emu:pod.";
  }
  return layout->form;
}

}  // namespace

int POD_OpenStateWindow() { return TRACE_OpenStateForm(FormOfPods()); }
