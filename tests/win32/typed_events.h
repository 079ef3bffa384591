// What a command typed into the command line gives the core, read from the
// core's input log ("QDIAG file"), and what it must be: kvnview and
// kvnview-win give the same command-line events for the same keys.  Plain
// C++, used by the tests of both programs.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace typedevents {

// One command-line event as the log shows it: the code, the text length,
// the caret, the sub-code and the first words of the text (at most four:
// the log shows eight words), in hex.
inline std::string Event(unsigned length, unsigned caret, unsigned subCode, const std::string& text) {
  char word[8];
  std::string line = "6202";
  for (unsigned v : {length, caret, subCode}) {
    std::snprintf(word, sizeof word, " %04x", v & 0xFFFF);
    line += word;
  }
  for (std::size_t i = 0; i < text.size() && i < 8; i += 2) {
    const unsigned low = static_cast<unsigned char>(text[i]);
    const unsigned high = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    std::snprintf(word, sizeof word, " %04x", low | high << 8);
    line += word;
  }
  return line;
}

// The events of Escape, the line typed key by key and Enter.
inline std::vector<std::string> Expected(const std::string& line) {
  std::vector<std::string> events{Event(0, 0, 4, "")};
  for (std::size_t n = 1; n <= line.size(); ++n) {
    const auto k = static_cast<unsigned>(n);
    events.push_back(Event(k, k, 0, line.substr(0, n)));
  }
  const auto all = static_cast<unsigned>(line.size());
  events.push_back(Event(all, all, 1, line));
  return events;
}

// The command-line events of the log from the last emptied line (Escape,
// sub-code 4) before the first line sent to run (sub-code 1) up to that
// one; the words of each event past its own length are left out.
inline std::vector<std::string> FromLog(const std::string& log) {
  std::vector<std::string> events;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string time, stamp;
    words >> time >> stamp;
    std::vector<unsigned> w;
    std::string hex;
    while (words >> hex) w.push_back(static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
    if (time != "time:" || w.size() < 4 || w[0] != 0x6202) continue;
    std::string text;
    for (std::size_t i = 4; i < w.size() && text.size() < w[1]; ++i) {
      text.push_back(static_cast<char>(w[i] & 0xFF));
      if (text.size() < w[1]) text.push_back(static_cast<char>(w[i] >> 8));
    }
    const std::string event = Event(w[1], w[2], w[3], text);
    if (w[3] == 4) events.clear();
    events.push_back(event);
    if (w[3] == 1) break;
  }
  return events;
}

}  // namespace typedevents
