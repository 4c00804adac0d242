// Test label: wire
#include "MainLoop.h"
#include "Spans.h"
#include "TempDir.h"
#include "base/MainLoopSources.h"
#include "base/ScopedConnection.h"
#include "wire/FrameConnection.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::pair<UniqueFd, UniqueFd> socketPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Bytes header(std::uint32_t length) {
  return {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
}

Bytes framed(const Bytes& payload) {
  Bytes frame = header(std::uint32_t(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
  return bytes;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    bytes = bytes.subspan(std::size_t(n));
  }
}

std::size_t unreadBytes(int fd) {
  int count = 0;
  ::ioctl(fd, FIONREAD, &count);
  return std::size_t(count);
}

// Everything one connection reported.
struct Heard {
  std::vector<Bytes> frames;
  int closes = 0;
};

std::shared_ptr<FrameConnection> started(UniqueFd fd, const std::shared_ptr<Heard>& heard) {
  auto connection = FrameConnection::create(std::move(fd));
  connection->onFrame = [heard](const Bytes& payload) { heard->frames.push_back(payload); };
  connection->onClose = [heard] { heard->closes += 1; };
  connection->start();
  return connection;
}

// A socket path of exactly `length` bytes inside `folder`.
std::string pathOfLength(const TempDir& folder, std::size_t length) {
  std::string prefix = folder.path().string() + "/";
  return prefix + std::string(length - prefix.size(), 's');
}

int openDescriptorCount() {
  auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return int(std::distance(begin(entries), end(entries)));
}

// The FrameError a call throws, or nullopt.
template <class Call>
std::optional<FrameError> errorOf(Call call) {
  try {
    call();
  } catch (const FrameError& error) {
    return error;
  }
  return std::nullopt;
}

// Reads from a blocking descriptor until end of stream.
Bytes readToEnd(int fd) {
  Bytes all;
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.insert(all.end(), buffer, buffer + n);
  }
}

// Reads exactly `size` bytes from a blocking descriptor.
Bytes readExactly(int fd, std::size_t size) {
  Bytes all(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, all.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += std::size_t(n);
  }
  all.resize(done);
  return all;
}

}  // namespace

// Whatever way the stream is cut into reads, the same frames come out, each
// only once its last byte has arrived.
TEST(FrameConnectionTest, AnyChunkingGivesTheSameFrames) {
  const std::vector<Bytes> payloads = {toBytes(R"({"hello":{"protocolVersion":4}})"), {}, pattern(300), toBytes("x")};
  std::vector<Bytes> frames;
  std::vector<std::size_t> frameEnds;
  for (const Bytes& payload : payloads) {
    frames.push_back(framed(payload));
    frameEnds.push_back((frameEnds.empty() ? 0 : frameEnds.back()) + frames.back().size());
  }
  const Bytes stream = concat(frames);

  std::vector<std::vector<std::size_t>> chunkings = {
      {stream.size()}, std::vector<std::size_t>(stream.size(), 1), {2, stream.size() - 2}};
  std::mt19937 random(20261212);
  for (int i = 0; i < 60; ++i) {
    std::vector<std::size_t> sizes;
    for (std::size_t left = stream.size(); left > 0;) {
      std::size_t size = std::min(left, std::size_t(random() % 40 + 1));
      sizes.push_back(size);
      left -= size;
    }
    chunkings.push_back(sizes);
  }

  for (std::size_t c = 0; c < chunkings.size(); ++c) {
    SCOPED_TRACE("chunking " + std::to_string(c));
    auto [ours, theirs] = socketPair();
    int receiving = ours.get();
    auto heard = std::make_shared<Heard>();
    auto connection = started(std::move(ours), heard);
    std::size_t written = 0;
    for (std::size_t size : chunkings[c]) {
      writeAll(theirs.get(), std::span(stream).subspan(written, size));
      written += size;
      ASSERT_TRUE(runMainLoopUntil([&] { return unreadBytes(receiving) == 0; }));
      auto complete = std::size_t(
          std::count_if(frameEnds.begin(), frameEnds.end(), [&](std::size_t end) { return end <= written; }));
      ASSERT_EQ(heard->frames.size(), complete) << "after " << written << " bytes";
    }
    EXPECT_EQ(heard->frames, payloads);
    EXPECT_EQ(heard->closes, 0);
    connection->close();
  }
}

// Payloads of every interesting size go through one connection's send() and
// come out of the other's onFrame, up to the receiver's limit exactly.
TEST(FrameConnectionTest, PayloadsRoundTripUpToTheLimit) {
  const std::vector<std::size_t> sizes = {0, 1, 65536, FrameConnection::readBufferSize + 3,
                                          FrameConnection::maxFrameLength};
  for (std::size_t size : sizes) {
    SCOPED_TRACE("payload of " + std::to_string(size) + " bytes");
    auto [a, b] = socketPair();
    auto senderHeard = std::make_shared<Heard>();
    auto receiverHeard = std::make_shared<Heard>();
    auto sender = started(std::move(a), senderHeard);
    auto receiver = started(std::move(b), receiverHeard);
    const Bytes payload = pattern(size);
    sender->send(payload);
    sender->send(toBytes("after"));
    ASSERT_TRUE(runMainLoopUntil([&] { return receiverHeard->frames.size() == 2; }));
    EXPECT_TRUE(receiverHeard->frames[0] == payload);
    EXPECT_EQ(receiverHeard->frames[1], toBytes("after"));
    EXPECT_EQ(receiverHeard->closes, 0);
    EXPECT_EQ(senderHeard->closes, 0);
    sender->close();
    ASSERT_TRUE(runMainLoopUntil([&] { return receiverHeard->closes == 1; }));
  }
}

// Sends keep coming while the socket pushes back and part of the outbox is
// written (the written part is dropped on the way); every frame arrives whole.
TEST(FrameConnectionTest, FramesQueuedWhileTheSocketPushesBackArriveWhole) {
  auto [a, b] = socketPair();
  auto senderHeard = std::make_shared<Heard>();
  auto receiverHeard = std::make_shared<Heard>();
  auto sender = started(std::move(a), senderHeard);
  auto receiver = started(std::move(b), receiverHeard);
  std::vector<Bytes> payloads;
  for (std::size_t i = 0; i < 48; ++i) {
    payloads.push_back(pattern(300 * 1024 + i));
    payloads.back()[0] = std::uint8_t(i);
    sender->send(payloads.back());
    // A few turns between some sends write part of the queue, so that
    // frames are queued behind one the socket took only in part.
    constexpr auto someOfTheQueueWritten = 1ms;
    if (i % 3 == 2) runMainLoopFor(someOfTheQueueWritten);
  }
  ASSERT_TRUE(runMainLoopUntil([&] { return receiverHeard->frames.size() == payloads.size(); }));
  EXPECT_TRUE(receiverHeard->frames == payloads);
  EXPECT_EQ(senderHeard->closes + receiverHeard->closes, 0);
}

TEST(FrameConnectionTest, LengthOverTheLimitEndsTheConnection) {
  auto [ours, theirs] = socketPair();
  auto heard = std::make_shared<Heard>();
  auto connection = started(std::move(ours), heard);
  Bytes oversize = header(FrameConnection::maxFrameLength + 1);
  oversize.resize(oversize.size() + 100, 'z');
  writeAll(theirs.get(), concat({framed(toBytes("before")), oversize, framed(toBytes("never"))}));

  ASSERT_TRUE(runMainLoopUntil([&] { return heard->closes > 0; }));
  runMainLoopFor(nothingMoreHappensSpan);
  EXPECT_EQ(heard->frames, std::vector<Bytes>{toBytes("before")});
  EXPECT_EQ(heard->closes, 1);
  EXPECT_EQ(readToEnd(theirs.get()), Bytes{});  // our end is closed
}

// A frame its peer would refuse (ending the link) is not sent: the send
// fails, and the connection goes on.
TEST(FrameConnectionTest, PayloadOverTheLimitIsNotSent) {
  auto [a, b] = socketPair();
  auto senderHeard = std::make_shared<Heard>();
  auto receiverHeard = std::make_shared<Heard>();
  auto sender = started(std::move(a), senderHeard);
  auto receiver = started(std::move(b), receiverHeard);
  const Bytes oversize(FrameConnection::maxFrameLength + 1, 'x');
  EXPECT_THROW(sender->send(oversize), std::length_error);
  EXPECT_THROW(sender->send(Bytes(oversize)), std::length_error);
  sender->send(toBytes("after"));
  ASSERT_TRUE(runMainLoopUntil([&] { return !receiverHeard->frames.empty(); }));
  runMainLoopFor(nothingMoreHappensSpan);
  EXPECT_EQ(receiverHeard->frames, std::vector<Bytes>{toBytes("after")});
  EXPECT_EQ(senderHeard->closes + receiverHeard->closes, 0);
}

TEST(FrameConnectionTest, PeerCloseIsHeardExactlyOnce) {
  struct Case {
    const char* name;
    std::size_t pending;  // bytes we send that the peer never reads
  };
  for (Case c : {Case{"idle", 0}, Case{"while bytes wait to be written", 8 * 1024 * 1024}}) {
    SCOPED_TRACE(c.name);
    auto [ours, theirs] = socketPair();
    auto heard = std::make_shared<Heard>();
    auto connection = started(std::move(ours), heard);
    if (c.pending > 0) {
      connection->send(pattern(c.pending));
      ASSERT_TRUE(runMainLoopUntil([&] { return connection->queuedBytes() < c.pending; })) << "the socket took none";
    }
    theirs.reset();
    ASSERT_TRUE(runMainLoopUntil([&] { return heard->closes > 0; }));
    connection->send(toBytes("too late"));
    connection->close();
    runMainLoopFor(nothingMoreHappensSpan);
    EXPECT_EQ(heard->closes, 1);
    EXPECT_TRUE(heard->frames.empty());
  }
}

TEST(FrameConnectionTest, CloseDiscardsTheRestAndNeverCallsOnClose) {
  auto [ours, theirs] = socketPair();
  auto heard = std::make_shared<Heard>();
  auto connection = started(std::move(ours), heard);
  connection->send(toBytes("sent"));
  connection->close();
  connection->send(toBytes("after close"));
  connection->close();
  runMainLoopFor(nothingMoreHappensSpan);

  EXPECT_EQ(readToEnd(theirs.get()), framed(toBytes("sent")));
  EXPECT_EQ(heard->closes, 0);
}

TEST(FrameConnectionTest, DroppingTheLastReferenceClosesTheDescriptor) {
  auto [ours, theirs] = socketPair();
  auto heard = std::make_shared<Heard>();
  started(std::move(ours), heard).reset();
  runMainLoopFor(nothingMoreHappensSpan);
  EXPECT_EQ(readToEnd(theirs.get()), Bytes{});
  EXPECT_EQ(heard->closes, 0);
}

// send() and close() from another thread are carried out in call order.
TEST(FrameConnectionTest, SendsFromAnotherThreadKeepTheirOrder) {
  auto [a, b] = socketPair();
  auto senderHeard = std::make_shared<Heard>();
  auto receiverHeard = std::make_shared<Heard>();
  auto sender = started(std::move(a), senderHeard);
  auto receiver = started(std::move(b), receiverHeard);
  constexpr int count = 2000;
  std::thread([sender] {
    for (int i = 0; i < count; ++i) sender->send(toBytes(std::to_string(i)));
  }).join();
  ASSERT_TRUE(runMainLoopUntil([&] { return receiverHeard->frames.size() == std::size_t(count); }));
  for (int i = 0; i < count; ++i) EXPECT_EQ(receiverHeard->frames[std::size_t(i)], toBytes(std::to_string(i)));

  std::thread([sender] {
    sender->close();
    sender->send(toBytes("after close"));
  }).join();
  ASSERT_TRUE(runMainLoopUntil([&] { return receiverHeard->closes == 1; }));
  EXPECT_EQ(receiverHeard->frames.size(), std::size_t(count));
  EXPECT_EQ(senderHeard->closes, 0);
}

// close() from inside onFrame: the running pass still delivers the complete
// frames already read, unless the handler runs a nested main loop (a modal
// question does), in which the close takes effect at once.
TEST(FrameConnectionTest, CloseFromInsideFrameHandler) {
  for (bool nestedLoop : {false, true}) {
    SCOPED_TRACE(nestedLoop ? "with a nested main loop" : "plain");
    auto [ours, theirs] = socketPair();
    std::vector<Bytes> seen;
    int closes = 0;
    auto connection = FrameConnection::create(std::move(ours));
    connection->onFrame = [&, weak = std::weak_ptr(connection)](const Bytes& payload) {
      seen.push_back(payload);
      if (payload != toBytes("1")) return;
      weak.lock()->close();
      if (nestedLoop) runMainLoopFor(nothingMoreHappensSpan);
    };
    connection->onClose = [&] { closes += 1; };
    connection->start();
    writeAll(theirs.get(), concat({framed(toBytes("1")), framed(toBytes("2"))}));
    ASSERT_TRUE(runMainLoopUntil([&] { return !seen.empty(); }));
    runMainLoopFor(nothingMoreHappensSpan);
    std::vector<Bytes> expected = {toBytes("1")};
    if (!nestedLoop) expected.push_back(toBytes("2"));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(readToEnd(theirs.get()), Bytes{});
  }
}

/// Write system calls this process has made so far; absent where the
/// kernel does not count them.
std::optional<long> writeCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return std::nullopt;
}

// A frame costs no extra wake-up of the main loop: GLib leaves the socket in
// the poll set while the frame is handled, instead of taking it out and
// putting it back, each with a write that wakes the loop.
TEST(FrameConnectionTest, AFrameWakesTheLoopNoMoreThanItsArrival) {
  if (!writeCalls()) GTEST_SKIP() << "the kernel does not count system calls";
  constexpr long frames = 20;
  auto [ours, theirs] = socketPair();
  long heard = 0;
  auto connection = FrameConnection::create(std::move(ours));
  connection->onFrame = [&](const Bytes&) { ++heard; };
  connection->start();
  // Whatever the start itself wrote is done before the count begins.
  runMainLoopFor(nothingMoreHappensSpan);
  const long before = *writeCalls();
  for (long n = 1; n <= frames; ++n) {
    writeAll(theirs.get(), framed(toBytes("x")));  // one write each
    ASSERT_TRUE(runMainLoopUntil([&] { return heard == n; }));
  }
  EXPECT_EQ(*writeCalls() - before - frames, 0) << "writes that woke the loop";
}

// A handler that runs a nested main loop (a modal question does) is not
// handed the frames that come meanwhile; they follow once it has returned,
// in order.
TEST(FrameConnectionTest, FramesComingDuringANestedLoopWaitForTheHandler) {
  auto [ours, theirs] = socketPair();
  std::vector<std::string> events;
  auto connection = FrameConnection::create(std::move(ours));
  const int peer = theirs.get();
  connection->onFrame = [&](const Bytes& payload) {
    const std::string text(payload.begin(), payload.end());
    events.push_back("heard " + text);
    if (text != "1") return;
    writeAll(peer, concat({framed(toBytes("2")), framed(toBytes("3"))}));
    // Frames 2 and 3 are there to read for the whole nested loop.
    runMainLoopFor(nothingMoreHappensSpan);
    events.push_back("handled 1");
  };
  connection->start();
  writeAll(theirs.get(), framed(toBytes("1")));
  ASSERT_TRUE(runMainLoopUntil([&] { return events.size() == 4; }));
  EXPECT_EQ(events, (std::vector<std::string>{"heard 1", "handled 1", "heard 2", "heard 3"}));
  writeAll(theirs.get(), framed(toBytes("4")));
  ASSERT_TRUE(runMainLoopUntil([&] { return events.size() == 5; })) << "reading goes on after the nested loop";
}

// What a connection holds is counted until the socket has taken it; the
// owner hears of the writes, and once the peer has read everything nothing
// is held.
TEST(FrameConnectionTest, QueuedBytesCountWhatWaitsForTheSocket) {
  auto [ours, theirs] = socketPair();
  auto heard = std::make_shared<Heard>();
  auto connection = started(std::move(ours), heard);
  int writes = 0;
  connection->onWritten = [&] { ++writes; };
  const std::size_t size = 8 * 1024 * 1024;
  connection->send(pattern(size));
  EXPECT_EQ(connection->queuedBytes(), size + 4) << "posted, nothing written yet";
  ASSERT_TRUE(runMainLoopUntil([&] { return writes > 0; }));
  const std::size_t held = connection->queuedBytes();
  EXPECT_GT(held, size / 2) << "the peer has read nothing";
  EXPECT_LT(held, size + 4) << "the socket took some";
  EXPECT_GT(writes, 0);

  Bytes received;
  std::thread reader([&, fd = theirs.get()] { received = readExactly(fd, size + 4); });
  EXPECT_TRUE(runMainLoopUntil([&] { return connection->queuedBytes() == 0; }));
  reader.join();
  EXPECT_TRUE(received == framed(pattern(size)));
  EXPECT_EQ(heard->closes, 0);
}

// On the thread that owns the context, a frame reaches the socket within
// send() itself, unless frames posted from elsewhere still wait: those go
// first. A failing socket is reported from the loop, never inside send().
TEST(FrameConnectionTest, SendOnTheOwningThreadWritesAtOnceAndInOrder) {
  auto [ours, theirs] = socketPair();
  auto heard = std::make_shared<Heard>();
  auto sender = started(std::move(ours), heard);
  const int peer = theirs.get();
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  sender->send(toBytes("now"));
  EXPECT_EQ(unreadBytes(peer), framed(toBytes("now")).size()) << "on the wire without a turn of the loop";

  // Behind a frame posted from another thread, it waits its turn.
  std::thread([&] { sender->send(toBytes("other thread")); }).join();
  sender->send(toBytes("after"));
  EXPECT_EQ(unreadBytes(peer), framed(toBytes("now")).size()) << "waits behind the posted frame";
  // More than the socket takes at once: the rest follows through the loop.
  const std::size_t firstThree =
      framed(toBytes("now")).size() + framed(toBytes("other thread")).size() + framed(toBytes("after")).size();
  ASSERT_TRUE(runMainLoopUntil([&] { return unreadBytes(peer) == firstThree; }));
  const Bytes large = pattern(4 * 1024 * 1024);
  sender->send(large);
  sender->send(toBytes("last"));
  g_main_context_release(context);

  auto receiver = started(std::move(theirs), heard);
  ASSERT_TRUE(runMainLoopUntil([&] { return heard->frames.size() == 5; }));
  EXPECT_EQ(heard->frames,
            (std::vector<Bytes>{toBytes("now"), toBytes("other thread"), toBytes("after"), large, toBytes("last")}));
  EXPECT_EQ(heard->closes, 0);
  EXPECT_EQ(sender->queuedBytes(), 0u);

  // A failed write at once is reported from the loop, never inside send().
  auto failedHeard = std::make_shared<Heard>();
  auto [mine, gone] = socketPair();
  auto failing = started(std::move(mine), failedHeard);
  gone.reset();
  ASSERT_TRUE(g_main_context_acquire(context));
  failing->send(toBytes("nobody reads"));
  EXPECT_EQ(failedHeard->closes, 0);
  g_main_context_release(context);
  EXPECT_TRUE(runMainLoopUntil([&] { return failedHeard->closes == 1; }));
  runMainLoopFor(nothingMoreHappensSpan);
  EXPECT_EQ(failedHeard->closes, 1);
  EXPECT_EQ(failing->queuedBytes(), 0u);
}

TEST(FrameConnectionTest, FrameHandlerThatThrowsEndsTheConnection) {
  auto [ours, theirs] = socketPair();
  int closes = 0;
  auto connection = FrameConnection::create(std::move(ours));
  connection->onFrame = [](const Bytes&) { throw std::runtime_error("owner failed"); };
  connection->onClose = [&] { closes += 1; };
  connection->start();
  writeAll(theirs.get(), framed(toBytes("boom")));
  ASSERT_TRUE(runMainLoopUntil([&] { return closes > 0; }));
  EXPECT_EQ(readToEnd(theirs.get()), Bytes{});
  EXPECT_EQ(closes, 1);
}

// Holds the thread for `span`, as a handler that does real work does.
void busyFor(std::chrono::microseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// A burst of frames read at once is handed over a few at a time: a turn
// delivers for the connection's budget (at least one frame), and work of a
// higher priority than an idle call (the window's drawing) runs between two
// turns. Every frame comes, once and in order, and at any moment the owner
// may take at once all that was read.
TEST(FrameConnectionTest, ABurstIsDeliveredInTurnsOfTheBudget) {
  constexpr int frames = 40;
  constexpr auto handlerCost = 1ms;
  constexpr auto budget = 5ms;
  for (const bool takeTheRest : {false, true}) {
    SCOPED_TRACE(takeTheRest ? "the owner takes the rest at once" : "left to the loop");
    auto [ours, theirs] = socketPair();
    auto connection = FrameConnection::create(std::move(ours));
    connection->setDeliveryBudget(budget);
    std::vector<std::string> heard;
    std::vector<int> turnOfFrame;
    // Each frame asks for a drawing at the window's priority, as a change
    // it brings does; the drawings count the turns.
    int turns = 0;
    ScopedConnection drawing;
    connection->onFrame = [&](const Bytes& payload) {
      busyFor(handlerCost);
      heard.emplace_back(payload.begin(), payload.end());
      turnOfFrame.push_back(turns);
      if (drawing.connected()) return;
      drawing = MainLoopSources::idle(
          "test drawing", [&] { return ++turns, false; }, Glib::PRIORITY_HIGH_IDLE + 20);
    };
    connection->start();
    std::vector<Bytes> burst;
    for (int n = 0; n < frames; ++n) burst.push_back(framed(toBytes(std::to_string(n))));
    writeAll(theirs.get(), concat(burst));
    ASSERT_TRUE(runMainLoopUntil([&] { return !heard.empty() && connection->deliveryWaits(); }));
    const std::size_t mostInATurn = std::size_t(budget / handlerCost);
    EXPECT_LE(heard.size(), mostInATurn) << "the first turn went past the budget";
    if (takeTheRest) {
      connection->deliverRead();
      EXPECT_EQ(heard.size(), std::size_t(frames)) << "what was read did not all come at once";
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return heard.size() == std::size_t(frames); }));
    drawing.disconnect();
    for (int n = 0; n < frames; ++n) EXPECT_EQ(heard[std::size_t(n)], std::to_string(n));
    if (!takeTheRest) {
      std::map<int, std::size_t> framesInTurn;
      for (int turn : turnOfFrame) ++framesInTurn[turn];
      EXPECT_GE(framesInTurn.size(), 2u) << "nothing ran between the frames";
      for (const auto& [turn, count] : framesInTurn) {
        EXPECT_LE(count, mostInATurn) << "turn " << turn << " went past the budget";
      }
    }
    EXPECT_FALSE(connection->deliveryWaits());
    writeAll(theirs.get(), framed(toBytes("later")));
    EXPECT_TRUE(runMainLoopUntil([&] { return heard.size() == std::size_t(frames) + 1; })) << "reading goes on";
  }
}

// Frames that wait for their turn still come while work of a higher
// priority is ready at every turn (a window that draws all the time).
TEST(FrameConnectionTest, ABurstStillComesWhileTheLoopAlwaysHasDrawingToDo) {
  constexpr int frames = 20;
  auto [ours, theirs] = socketPair();
  auto connection = FrameConnection::create(std::move(ours));
  connection->setDeliveryBudget(2ms);
  int heard = 0;
  connection->onFrame = [&](const Bytes&) {
    busyFor(1ms);
    ++heard;
  };
  connection->start();
  const ScopedConnection drawing = MainLoopSources::idle(
      "test drawing", [] { return true; }, Glib::PRIORITY_HIGH_IDLE + 20);
  std::vector<Bytes> burst;
  for (int n = 0; n < frames; ++n) burst.push_back(framed(toBytes(std::to_string(n))));
  writeAll(theirs.get(), concat(burst));
  EXPECT_TRUE(runMainLoopUntil([&] { return heard == frames; }));
}

// A connection that ends by itself (its peer hung up, or a write failed
// after that) hands over every frame it had read before it says so.
TEST(FrameConnectionTest, AnEndComesAfterEveryFrameReadBeforeIt) {
  constexpr int frames = 30;
  for (const bool writeFails : {false, true}) {
    SCOPED_TRACE(writeFails ? "a write fails" : "the peer hung up");
    auto [ours, theirs] = socketPair();
    auto connection = FrameConnection::create(std::move(ours));
    connection->setDeliveryBudget(3ms);
    std::vector<std::string> events;
    connection->onFrame = [&](const Bytes& payload) {
      busyFor(1ms);
      events.emplace_back(payload.begin(), payload.end());
      // The socket's peer is gone: this write fails.
      if (writeFails && events.size() == 1) connection->send(pattern(64));
    };
    connection->onClose = [&] { events.push_back("closed"); };
    connection->start();
    std::vector<Bytes> burst;
    for (int n = 0; n < frames; ++n) burst.push_back(framed(toBytes(std::to_string(n))));
    writeAll(theirs.get(), concat(burst));
    theirs.reset();
    ASSERT_TRUE(runMainLoopUntil([&] { return !events.empty() && events.back() == "closed"; }));
    std::vector<std::string> expected;
    for (int n = 0; n < frames; ++n) expected.push_back(std::to_string(n));
    expected.push_back("closed");
    EXPECT_EQ(events, expected);
  }
}

TEST(FrameConnectionTest, SocketPathLimit) {
  TempDir folder;
  struct Case {
    std::size_t length;
    bool fits;
  };
  for (Case c : {Case{FrameConnection::maxPathLength, true}, Case{FrameConnection::maxPathLength + 1, false}}) {
    SCOPED_TRACE("path of " + std::to_string(c.length) + " bytes");
    std::string path = pathOfLength(folder, c.length);
    ASSERT_EQ(path.size(), c.length);
    if (c.fits) {
      UniqueFd listener = FrameConnection::listen(path);
      UniqueFd client = FrameConnection::connect(path);
      UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      EXPECT_TRUE(accepted);
    } else {
      int before = openDescriptorCount();
      EXPECT_EQ(errorOf([&] { FrameConnection::listen(path); }), FrameError::pathTooLong());
      EXPECT_EQ(errorOf([&] { FrameConnection::connect(path); }), FrameError::pathTooLong());
      EXPECT_EQ(openDescriptorCount(), before);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
  EXPECT_EQ(FrameConnection::maxPathLength, 107u);
}

// listen() replaces a file left at its path (a stale socket or anything else
// that is not a folder) and makes the new socket owner-only.
TEST(FrameConnectionTest, ListenReplacesWhatIsAtThePath) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
    std::optional<FrameError> error;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::string&) {}, std::nullopt},
      {"stale socket", [](const std::string& path) { FrameConnection::listen(path); }, std::nullopt},
      {"regular file", [](const std::string& path) { writeFile(path, "old"); }, std::nullopt},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       FrameError::socket(EADDRINUSE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::string path = folder / "host.sock";
    c.prepare(path);
    UniqueFd listener;
    EXPECT_EQ(errorOf([&] { listener = FrameConnection::listen(path); }), c.error);
    if (c.error) continue;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(::fcntl(listener.get(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(listener.get(), F_GETFD) & FD_CLOEXEC);
    UniqueFd client = FrameConnection::connect(path);
    EXPECT_TRUE(::fcntl(client.get(), F_GETFD) & FD_CLOEXEC);
  }
}

TEST(FrameConnectionTest, ConnectErrors) {
  TempDir folder;
  std::string missing = folder / "missing.sock";
  std::string stale = folder / "stale.sock";
  FrameConnection::listen(stale);  // closed at once: nobody listens
  EXPECT_EQ(errorOf([&] { FrameConnection::connect(missing); }), FrameError::socket(ENOENT));
  EXPECT_EQ(errorOf([&] { FrameConnection::connect(stale); }), FrameError::socket(ECONNREFUSED));
}

TEST(FrameConnectionTest, FrameErrorEquality) {
  EXPECT_EQ(FrameError::socket(ENOENT), FrameError::socket(ENOENT));
  EXPECT_NE(FrameError::socket(ENOENT), FrameError::socket(ECONNREFUSED));
  EXPECT_NE(FrameError::socket(0), FrameError::pathTooLong());
  EXPECT_STREQ(FrameError::pathTooLong().what(), "socket path is longer than 107 bytes");
}
