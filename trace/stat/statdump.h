// A text dump of an analysis context, one line per item, for comparing the
// results of an analysis with expected figures: the state line, then the
// entries (name, count, open counts, total, min, max, first and last
// positions), the events and the time slots.
#pragma once

#include <string>
#include <vector>

#include "trace/stat/statctx.h"

// Lines of the dump:
//   state <state> record <overflowRecord> processed <n> total <t>
//   entry <index> "<display name>" count <n> open <start>/<end> total <t> min <t|-> max <t> first <p> last <p>
//   event <n> time <t|-> position <p> flags <hex> entry <index>
//   slot <n> time <t> entries <count> totals <t0> <t1> ...
// Positions are shown as <record>.<slot>, unset ones and unset times as "-";
// characters outside the printable range as \xNN.  Superseded entries are
// left out.
std::vector<std::string> STAT_DumpContext(const StatContext& context);
// The same lines for the entries only.
std::vector<std::string> STAT_DumpEntries(const StatContext& context);
