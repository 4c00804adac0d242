#pragma once
// The tests' update server (tests/fixtures/update-server) on a folder of its
// own: files to serve, per-path rules, and how often each path was asked.
// The destructor kills it.

#include "TempDir.h"

#include <sys/types.h>

#include <string>

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  /// http://127.0.0.1:<port><path>
  std::string url(const std::string& path) const;
  /// Serves `bytes` at `path`.
  void serve(const std::string& path, const std::string& bytes);
  /// Replaces all rules with `json` (an object of path -> rule).
  void setRules(const std::string& json);
  /// How often `path` was asked for.
  int requests(const std::string& path) const;

 private:
  TempDir folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};
