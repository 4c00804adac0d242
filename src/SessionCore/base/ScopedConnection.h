#pragma once
// Owns one sigc::connection (a GLib source or a signal handler) and
// disconnects it when destroyed or replaced, so no source outlives the object
// whose members its slot touches. Declare it after the members it uses.

#include <sigc++/connection.h>

#include <utility>

class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(sigc::connection connection) : connection_(std::move(connection)) {}
  ~ScopedConnection() { connection_.disconnect(); }

  ScopedConnection(ScopedConnection&& other) noexcept : connection_(std::exchange(other.connection_, {})) {}
  ScopedConnection& operator=(ScopedConnection&& other) noexcept {
    if (this != &other) {
      connection_.disconnect();
      connection_ = std::exchange(other.connection_, {});
    }
    return *this;
  }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;

  ScopedConnection& operator=(sigc::connection connection) {
    connection_.disconnect();
    connection_ = std::move(connection);
    return *this;
  }

  void disconnect() { connection_.disconnect(); }
  bool connected() const { return connection_.connected(); }

 private:
  sigc::connection connection_;
};
