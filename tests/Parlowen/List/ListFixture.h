#pragma once
// A session list over a store loaded from a state file and user defaults
// written to a temporary folder, with records made by name.

#include "StoreFakes.h"

#include "List/SessionListModel.h"
#include "records/PersistedState.h"

#include <deque>
#include <fstream>
#include <map>
#include <string>

/// A record named `name` (its name field), in `state`, in project `root`
/// and worktree `label`, active `minutesAgo` before the fake clock's start.
struct RecordSpec {
  std::string name = {};
  SessionState state = SessionState::idle;
  std::string root = "/r/app";
  std::string label = "main";
  std::optional<int> minutesAgo = std::nullopt;
  std::optional<std::string> group = std::nullopt;
  bool flagged = false;
  bool archived = false;
};

class ListTest : public StoreTest {
 protected:
  SessionRecord record(const RecordSpec& spec) {
    SessionRecord made(Uuid::random(), spec.root, spec.root, spec.label, spec.name, "agent", false, spec.state,
                       std::nullopt, std::nullopt);
    if (spec.minutesAgo) made.lastActivity = clock->now() - Seconds(60.0 * *spec.minutesAgo);
    made.group = spec.group;
    if (spec.flagged) made.flagged = true;
    if (spec.archived) made.archived = true;
    return made;
  }

  /// Writes the state file and the defaults, then loads a store and makes
  /// the list over it. Records are kept by name in `ids`.
  void load(const std::vector<Repo>& repos, const std::vector<RecordSpec>& specs,
            const Json::Value& defaultsObject = Json::Value::object()) {
    PersistedState state;
    state.repos = repos;
    for (const RecordSpec& spec : specs) {
      state.sessions.push_back(record(spec));
      ids[spec.name] = state.sessions.back().id;
    }
    state.save(stateFile());
    std::filesystem::create_directories(defaultsFile().parent_path());
    std::ofstream(defaultsFile()) << defaultsObject.dump();
    store = loadedStore();
    list = std::make_unique<SessionListModel>(store,
                                              [this](std::function<void()> task) { later.push_back(std::move(task)); });
  }

  void runLater() {
    auto tasks = std::move(later);
    later.clear();
    for (auto& task : tasks) task();
  }

  /// The sections as "title: name name ...".
  std::vector<std::string> shape() const {
    std::vector<std::string> out;
    for (const SessionSection& section : list->groups()) {
      std::string line = section.title + ":";
      for (const SessionRecord& record : section.sessions) line += " " + record.name.value_or("?");
      out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> names(const std::vector<Uuid>& order) const {
    std::vector<std::string> out;
    for (const Uuid& id : order) out.push_back(nameOf(id));
    return out;
  }

  std::string nameOf(const Uuid& id) const {
    for (const auto& [name, known] : ids) {
      if (known == id) return name;
    }
    return "?";
  }

  std::set<Uuid> idSet(const std::vector<std::string>& names) const {
    std::set<Uuid> out;
    for (const std::string& name : names) out.insert(ids.at(name));
    return out;
  }

  std::vector<std::string> payload(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& name : names) out.push_back(ids.at(name).upper());
    return out;
  }

  SessionSection section(const std::string& title) const {
    for (const SessionSection& found : list->groups()) {
      if (found.title == title) return found;
    }
    ADD_FAILURE() << "no section " << title;
    return {};
  }

  std::size_t position(const std::string& title) const {
    auto sections = list->groups();
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].title == title) return i;
    }
    ADD_FAILURE() << "no section " << title;
    return 0;
  }

  /// What the defaults file holds now, once pending writes are made.
  Json::Value defaultsOnDisk() {
    defaults->finish();
    std::ifstream in(defaultsFile());
    return Json::Value::parse(in);
  }

  std::shared_ptr<SessionStore> store;
  std::unique_ptr<SessionListModel> list;
  std::map<std::string, Uuid> ids;
  std::deque<std::function<void()>> later;
};
