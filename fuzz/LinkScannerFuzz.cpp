// The transcript reader's linear link and title scanners against the ICU
// patterns they replaced: on any text, the same matches with the same groups
// at the same places, and the same text with slashes unescaped. Inputs are
// kept to a few kilobytes, where the patterns' backtracking stays quick.
#include "FuzzSupport.h"
#include "LinkPatternReference.h"
#include "agent/LinkScanner.h"
#include "base/Utf8.h"

using LinkPatternReference::Pattern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string text = Utf8::repaired(std::string(FuzzSupport::asText(data, size)));
  for (Pattern pattern :
       {Pattern::mergeRequestLink, Pattern::mergeRequestRef, Pattern::artifactLink, Pattern::toolResultTitle}) {
    FuzzSupport::check(LinkPatternReference::scanned(pattern, text) == LinkPatternReference::matches(pattern, text),
                       "the scanner finds what the pattern finds");
  }
  FuzzSupport::check(LinkScanner::withPlainSlashes(text) == LinkPatternReference::withPlainSlashes(text),
                     "slashes are unescaped as the pattern does");
  return 0;
}
