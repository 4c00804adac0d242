/*
 * Makes FIFOs for tests and times a piece of work on its own thread; when the work overruns, it
 * keeps unblocking the given FIFOs until the thread ends and can be joined.
 */
#include "SpecialFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

void makeFifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), path.string());
}

bool returnsWithin(std::chrono::milliseconds limit, const std::vector<std::filesystem::path>& fifos,
                   const std::function<void()>& work) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  const bool inTime = done.wait_for(limit) == std::future_status::ready;
  // Each open is non-blocking and fails while no reader waits, so the loop retries every 50 ms
  // until the work returns.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  thread.join();
  return inTime;
}
