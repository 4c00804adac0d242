#pragma once
// Why a git gave no answer: what ended it, and the words the review shows
// for it. A plain value.

#include <string>

struct GitFailure {
  enum class Kind {
    refused,            // git ended with a status other than 0; `text` is its last line of errors
    timedOut,           // not done within its time limit
    overMemory,         // stopped as an allocation went past its memory bound
    overProcessorTime,  // stopped by the system at its processor time
    notRun,             // could not be started, or was killed by a signal
  };

  Kind kind = Kind::refused;
  std::string text;

  /// Stopped by one of the bounds rather than by git's own judgement: the
  /// same files ask the same of the next run.
  bool bounded() const { return kind == Kind::timedOut || kind == Kind::overMemory || kind == Kind::overProcessorTime; }

  bool operator==(const GitFailure&) const = default;
};
