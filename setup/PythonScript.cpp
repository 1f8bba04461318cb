#include "setup/PythonScript.h"

#include <sstream>

namespace setup {

namespace {

constexpr const char* kIndent = "    ";

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static const char* const kHex = "0123456789abcdef";
      out += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A number as the script wrote it (decimal, or hex with 0x) as a Python
// literal; empty when the word is not one, so that no word of a script
// becomes code ("010" is no Python literal, "0x5B" and "91" are).
std::string Number(const std::string& word) {
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const std::string digits = hex ? word.substr(2) : word;
  if (digits.empty() || digits.size() > 8) return {};
  for (char c : digits)
    if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) return {};
  if (hex) return "0x" + digits;
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Numbers joined by ", "; empty when one of them is not a number.
std::string Numbers(const std::vector<std::string>& w, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < w.size(); ++i) {
    const std::string n = Number(w[i]);
    if (n.empty()) return {};
    out += (i > from ? ", " : "") + n;
  }
  return out;
}

// "3=high" -> "3: True" for the words given; empty when it is not that.
std::string PinEntry(const std::string& arg, const char* on, const char* off) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return {};
  const std::string pin = arg.substr(0, eq), word = arg.substr(eq + 1);
  for (char c : pin)
    if (c < '0' || c > '9') return {};
  if (word != on && word != off) return {};
  return pin + ": " + (word == on ? "True" : "False");
}

std::string Body(const std::vector<std::string>& w) {
  const auto n = w.size();
  const std::string& c = w[0];
  const std::string a1 = n > 1 ? Number(w[1]) : std::string(), a2 = n > 2 ? Number(w[2]) : std::string();
  if (c == "address" && n == 2 && !a1.empty()) return "board.chip_address = " + a1;
  if (c == "mode" && n == 2 && (w[1] == "led" || w[1] == "gpio")) return "board.mode = \"" + w[1] + "\"";
  if (c == "current" && n == 2 && !a1.empty()) return "board.current_ma = " + a1;
  if (c == "reset" && n == 1) return "board.reset()";
  if (c == "led" && n >= 2 && !a1.empty()) {
    if (n == 2) return "board.leds[:] = " + a1;
    const std::string leds = Numbers(w, 2);
    if (leds.empty()) return {};
    return "board.leds[" + leds + (n == 3 ? "," : "") + "] = " + a1;
  }
  if (c == "reg" && n >= 3 && n <= 4 && w[1] == "read" && !a2.empty()) {
    if (n == 3) return "board.regs[" + a2 + "]";
    const std::string count = Number(w[3]);
    return count.empty() ? std::string() : "board.regs[" + a2 + ":" + a2 + " + " + count + "]";
  }
  if (c == "reg" && n >= 4 && w[1] == "write" && !a2.empty()) {
    const std::string bytes = Numbers(w, 3);
    if (bytes.empty()) return {};
    return "board.regs[" + a2 + ":" + a2 + " + " + std::to_string(n - 3) + "] = [" + bytes + "]";
  }
  if (c == "gpio" && n >= 2) {
    if (w[1] == "read" && n == 2) return "board.gpio.read()";
    if (w[1] == "wait-irq" && n == 2) return "board.wait_interrupt()";
    if (w[1] == "dir" && n == 3) return "board.gpio.direction(" + Quoted(w[2]) + ")";
    if (w[1] == "drive" && n == 3) return "board.gpio.drive(" + Quoted(w[2]) + ")";
    if ((w[1] == "out" || w[1] == "irq") && n >= 3) {
      const bool out = w[1] == "out";
      std::string entries;
      for (std::size_t i = 2; i < n; ++i) {
        const std::string e = PinEntry(w[i], out ? "high" : "enable", out ? "low" : "disable");
        if (e.empty()) return {};
        entries += (i > 2 ? ", " : "") + e;
      }
      return std::string("board.gpio.") + (out ? "out" : "interrupts") + "({" + entries + "})";
    }
  }
  if (c == "blink" || c == "fade") {
    std::string call = c == "blink" ? "board.blink(" : "";
    std::size_t i = 1;
    if (c == "fade") {
      if (n < 2 || (w[1] != "on" && w[1] != "off")) return {};
      call = std::string("board.fade(") + (w[1] == "on" ? "True" : "False");
      i = 2;
    }
    bool first = c == "blink";
    for (; i < n; ++i) {
      std::string name;
      if (w[i] == "--reset") {
        call += std::string(first ? "" : ", ") + "reset=True";
      } else if (w[i].rfind("--", 0) == 0 && i + 1 < n) {
        name = w[i].substr(2);
        for (char& ch : name) {
          if (ch == '-') ch = '_';
          if (!(ch >= 'a' && ch <= 'z') && ch != '_') return {};  // an option's name only, never code
        }
        call += std::string(first ? "" : ", ") + name + "=" + Quoted(w[++i]);
      } else {
        return {};
      }
      first = false;
    }
    return call + ")";
  }
  return {};
}

}  // namespace

std::vector<std::string> PythonScriptHead(const std::string& about) {
  return {
      "#!/usr/bin/env python3",
      "# " + about,
      "# Replay: python3 SCRIPT --sim ID | --serial SN | --device PATH",
      "import argparse",
      "",
      "import corvel",
      "",
      "parser = argparse.ArgumentParser(description=\"Replays a CorvelGUI recording on a lamp board.\")",
      "parser.add_argument(\"--sim\", type=int, help=\"a simulated board with this id\")",
      "parser.add_argument(\"--serial\", default=\"\", help=\"the board with this serial number\")",
      "parser.add_argument(\"--device\", default=\"\", help=\"the board at this device path\")",
      "args = parser.parse_args()",
      "",
      "with corvel.open(sim=args.sim, serial=args.serial, device=args.device) as board:",
  };
}

std::string PythonScriptLine(const std::string& commandLine) {
  std::istringstream in(commandLine);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return {};
  if (words[0][0] == '#') return kIndent + commandLine.substr(commandLine.find('#'));
  const std::string body = Body(words);
  if (!body.empty()) return kIndent + body;
  return std::string(kIndent) + "raise NotImplementedError(" + Quoted("no Python call for: " + commandLine) + ")";
}

}  // namespace setup
