// Test label: store
#include "StoreFakes.h"
#include "StoreProbe.h"

// Adds two helpers over StoreTest for reaching fake terminals and reading resizes the host
// received.
class TerminalsTest : public StoreTest {
 protected:
  std::shared_ptr<FakeTerminal> terminalOf(const std::shared_ptr<SessionStore>& store, const Uuid& id) {
    // The cast relies on every terminal the store hands out in these tests being a FakeTerminal,
    // which gives the test its controls.
    return std::static_pointer_cast<FakeTerminal>(store->terminalView(id));
  }

  // Keeps only the Resize messages the host has received, in arrival order.
  std::vector<ClientMessage::Resize> resizes(const FakeHost& host) {
    std::vector<ClientMessage::Resize> out;
    for (const auto& message : host.messages()) {
      if (auto* resize = std::get_if<ClientMessage::Resize>(&message.value)) out.push_back(*resize);
    }
    return out;
  }
};

TEST_F(TerminalsTest, ANewTerminalStartsAt120By40OrAtTheSizeOfOneOnScreen) {
  auto store = loadedStore();
  StoreProbe::write(store->fontSize).set(15);
  SessionRecord agent = makeRecord("/a", "/a");
  // The third argument makes a shell session, whose terminal is not an agent one.
  SessionRecord shell = makeRecord("/a", "/a", true);
  StoreProbe::write(store->sessions).set({agent, shell});

  auto first = terminalOf(store, agent.id);
  EXPECT_EQ(first->size(), (TerminalSize{120, 40}));
  EXPECT_EQ(first->fontSize, 15);
  EXPECT_TRUE(first->isAgent);
  EXPECT_EQ(store->terminalView(agent.id), first) << "terminals are cached";

  first->shown = true;
  first->resize({93, 27});
  auto second = terminalOf(store, shell.id);
  // Once a terminal is on screen, a new one starts at that terminal's size instead of 120 by 40.
  EXPECT_EQ(second->size(), (TerminalSize{93, 27}));
  EXPECT_FALSE(second->isAgent);

  // An id with no record still gets a terminal, not an agent one, and it is the third made.
  auto orphan = terminalOf(store, Uuid::random());
  EXPECT_FALSE(orphan->isAgent);
  EXPECT_EQ(factory->made.size(), 3u);
}

TEST_F(TerminalsTest, InputGoesToTheHostInOneMebibyteChunksInOrder) {
  FakeHost host(hostSocket());
  auto store = loadedStore();
  ASSERT_TRUE(host.serve(*store, {}));
  const Uuid id = Uuid::random();
  auto terminal = terminalOf(store, id);

  std::string paste;
  // 3 MiB plus one byte of a repeating alphabet, so the joined chunks show both their order and
  // that nothing was lost.
  for (std::size_t i = 0; i < 3 * 1024 * 1024 + 1; ++i) paste.push_back(static_cast<char>('a' + i % 26));
  terminal->onSend(paste);
  ASSERT_TRUE(host.waitForMessages(4));
  auto messages = host.messages();
  ASSERT_EQ(messages.size(), 4u);
  // Three full 1048576-byte chunks, then one with the single leftover byte.
  const std::size_t sizes[] = {1048576, 1048576, 1048576, 1};
  std::string joined;
  for (std::size_t i = 0; i < 4; ++i) {
    auto& input = std::get<ClientMessage::Input>(messages[i].value);
    EXPECT_EQ(input.id, id);
    EXPECT_EQ(input.data.size(), sizes[i]);
    joined.append(input.data.begin(), input.data.end());
  }
  EXPECT_EQ(joined, paste);

  // An empty send produces no message, so the fifth message is the resize.
  terminal->onSend("");
  terminal->onResize({100, 30});
  ASSERT_TRUE(host.waitForMessages(5));
  EXPECT_EQ(std::get<ClientMessage::Resize>(host.messages()[4].value), (ClientMessage::Resize{id, 100, 30}));
}

TEST_F(TerminalsTest, WithoutAClientNothingIsSentAndNothingFails) {
  FakeHost host(hostSocket());
  auto store = loadedStore();
  const Uuid id = Uuid::random();
  auto terminal = terminalOf(store, id);
  // Input and resizes from before the host link are dropped, not queued: only "after" arrives, in
  // a single message.
  terminal->onSend("typed before the link");
  terminal->onResize({80, 24});
  ASSERT_TRUE(host.serve(*store, {}));
  terminal->onSend("after");
  ASSERT_TRUE(host.flush(*store));
  EXPECT_EQ(host.inputOf(id), "after");
  EXPECT_EQ(host.messages().size(), 1u);
}

TEST_F(TerminalsTest, AStoreThatIsGoneTakesNothingFromItsTerminals) {
  FakeHost host(hostSocket());
  auto store = loadedStore();
  ASSERT_TRUE(host.serve(*store, {}));
  const Uuid id = Uuid::random();
  auto terminal = terminalOf(store, id);
  // Dropping the store closes its host link, and the terminal's later calls send nothing.
  store.reset();
  terminal->onSend("x");
  terminal->onResize({1, 1});

  // The link ends with the store; anything sent before its end arrives
  // before the host sees it close.
  ASSERT_TRUE(host.waitForTheClientToLeave());
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(host.inputOf(id), "");
}

TEST_F(TerminalsTest, APendingRedrawResizesOneRowSmallerAndBackAQuarterSecondLater) {
  FakeHost host(hostSocket());
  auto store = loadedStore();
  const SessionRecord record = makeRecord("/a", "/a");
  StoreProbe::write(store->sessions).set({record});
  ASSERT_TRUE(host.serve(*store, {HostSessionInfo{record.id, 42, "/a", true, std::nullopt}}));
  const Uuid id = record.id;
  auto terminal = terminalOf(store, id);
  terminal->resize({80, 24});
  // A replay leaves the program to draw its screen again once its terminal
  // is on screen.
  auto replay = [&] {
    // Each replay waits until the terminal has been reset once more.
    const int resets = terminal->resets;
    host.tell(HostMessage::Replay{id, Bytes{'s'}, std::nullopt, std::nullopt});
    return runMainLoopUntil([&] { return terminal->resets > resets; });
  };

  // Not pending: showing it again does nothing.
  terminal->shown = true;
  store->terminalShown(id);
  ASSERT_TRUE(host.flush(*store));
  EXPECT_TRUE(resizes(host).empty());

  // Pending but not on screen: it stays pending.
  terminal->shown = false;
  ASSERT_TRUE(replay());
  store->terminalShown(id);
  ASSERT_TRUE(host.flush(*store));
  EXPECT_TRUE(resizes(host).empty());

  terminal->shown = true;
  store->terminalShown(id);
  // Pending and on screen: the resize one row smaller, 80 by 23, goes out, and a second
  // terminalShown adds none.
  ASSERT_TRUE(host.waitForMessages(1));
  store->terminalShown(id);
  clock->advance(Seconds(0.2));
  ASSERT_TRUE(host.flush(*store));
  // 0.2 seconds later only that one resize has gone out.
  EXPECT_EQ(resizes(host).size(), 1u);
  terminal->resize({81, 25});
  clock->advance(Seconds(0.05));
  ASSERT_TRUE(host.waitForMessages(2));
  // The size changes to 81 by 25 before the quarter second ends, and the resize back sends the
  // current size, not the earlier 80 by 24.
  EXPECT_EQ(resizes(host), (std::vector<ClientMessage::Resize>{{id, 80, 23}, {id, 81, 25}}));

  // A terminal one row high is never asked for zero rows. The replay
  // itself shows the terminal that is on screen.
  terminal->resize({80, 1});
  ASSERT_TRUE(replay());
  clock->advance(Seconds(0.25));
  ASSERT_TRUE(host.waitForMessages(4));
  EXPECT_EQ(resizes(host)[2], (ClientMessage::Resize{id, 80, 1}));
  // With one row, one smaller would be zero, so both resizes ask for 80 by 1.
  EXPECT_EQ(resizes(host)[3], (ClientMessage::Resize{id, 80, 1}));
}
