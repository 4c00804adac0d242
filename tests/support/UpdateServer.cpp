#include "UpdateServer.h"

#include "base/Json.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

UpdateServer::UpdateServer() {
  int pipeEnds[2];
  // O_CLOEXEC keeps the read end out of the child; the write end still reaches it as its stdout
  // through the dup2 below.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  std::string program = std::string(PARLOWEN_FIXTURES_DIR) + "/update-server";
  std::string folder = folder_.path().string();
  char* argv[] = {program.data(), folder.data(), nullptr};
  int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (error != 0) {
    ::close(pipeEnds[0]);
    throw std::runtime_error("cannot start the update server");
  }
  std::string line;
  char c = 0;
  while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipeEnds[0]);
  // atoi gives 0 for empty or non-numeric text, so a server that printed nothing ends in the throw
  // below.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the update server gave no port");
}

UpdateServer::~UpdateServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Retried on EINTR so the killed child is reaped and not left a zombie.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string UpdateServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void UpdateServer::serve(const std::string& path, const std::string& bytes) {
  // Drops the leading '/': "/a/b.bin" is written to files/a/b.bin, so `path` must start with '/'.
  writeFile(folder_.path() / "files" / path.substr(1), bytes);
}

void UpdateServer::setRules(const std::string& json) {
  // Written aside and renamed in, so rules.json is never seen half written.
  writeFile(folder_ / "rules.json.part", json);
  std::filesystem::rename(folder_ / "rules.json.part", folder_ / "rules.json");
}

int UpdateServer::requests(const std::string& path) const {
  std::string text = readFile(folder_ / "counts.json");
  // No counts yet, or no entry for `path`, both count as 0 requests.
  if (text.empty()) return 0;
  auto counts = Json::parse(text);
  auto it = counts.find(path);
  return it == counts.end() ? 0 : it->get<int>();
}
