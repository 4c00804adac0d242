// The mode tracker fed any bytes in any chunking: the same state as when fed
// them whole, and a preamble made only of the sequences it is meant to hold,
// which puts a fresh tracker into the same modes. Input: see
// FuzzSupport::chunked.
#include "FuzzSupport.h"
#include "TerminalModes.h"

#include <string_view>

namespace {

using FuzzSupport::check;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One of ESC [ ? <n> h, ESC [ ? 25 l, ESC [ > <n> u, with <n> plain decimal
// digits; returns the rest after it, or nullopt.
std::optional<std::string_view> afterSequence(std::string_view text) {
  if (text.starts_with("\x1b[?25l")) return text.substr(6);
  std::string_view head;
  char final = 0;
  if (text.starts_with("\x1b[?")) {
    head = "\x1b[?";
    final = 'h';
  } else if (text.starts_with("\x1b[>")) {
    head = "\x1b[>";
    final = 'u';
  } else {
    return std::nullopt;
  }
  std::size_t at = head.size();
  while (at < text.size() && isDigit(text[at])) ++at;
  if (at == head.size() || at == text.size() || text[at] != final) return std::nullopt;
  return text.substr(at + 1);
}

bool wellFormed(std::string_view preamble) {
  while (!preamble.empty()) {
    auto rest = afterSequence(preamble);
    if (!rest) return false;
    preamble = *rest;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSupport::Chunked input = FuzzSupport::chunked({data, size});
  TerminalModes whole;
  whole.feed(input.stream);
  TerminalModes pieces;
  for (auto chunk : input.chunks) pieces.feed(chunk);
  check(pieces == whole, "chunking does not change what is tracked");

  Bytes preamble = whole.preamble();
  check(wellFormed(asText(preamble)), "the preamble holds only well-formed mode sequences");
  TerminalModes fresh;
  fresh.feed(preamble);
  check(fresh.preamble() == preamble, "the preamble puts a fresh terminal into the same modes");
  return 0;
}
