#include "wire/HostPresence.h"

#include "base/FileLock.h"
#include "base/Files.h"

#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {

// The socket flag of a listening socket (__SO_ACCEPTCON) in the table's Flags.
constexpr unsigned long acceptingConnections = 0x10000;
// The table holds a line for each Unix socket of the network namespace; a
// desktop has a few thousand, some 100 bytes each.
constexpr std::size_t largestTable = 64 * 1024 * 1024;

}  // namespace

namespace HostPresence {

bool mayBeRunning(const std::string& socketPath) {
  if (FileLock::heldAt(socketPath + ".lock")) return true;
  const std::optional<std::string> table = Files::read("/proc/net/unix", largestTable);
  return table && listensIn(*table, socketPath);
}

// Each line: "Num: RefCount Protocol Flags Type St Inode Path", the path
// last and to the end of the line (it may hold spaces), absent when unbound.
bool listensIn(const std::string& table, const std::string& socketPath) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, references, protocol, flags, type, state, inode;
    if (!(fields >> number >> references >> protocol >> flags >> type >> state >> inode)) continue;
    const std::streampos inodeEnd = fields.tellg();
    if (inodeEnd < 0) continue;  // unbound: the line ends with the inode
    const auto pathStart = static_cast<std::size_t>(inodeEnd) + 1;
    if (pathStart >= line.size() || std::string_view(line).substr(pathStart) != socketPath) continue;
    if ((std::strtoul(flags.c_str(), nullptr, 16) & acceptingConnections) != 0) return true;
  }
  return false;
}

}  // namespace HostPresence
