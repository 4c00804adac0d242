#pragma once
// Why Host::start() declined without failing: another host already serves
// this support folder (it holds the lock or answers on the socket). Thrown;
// the program then exits with status 0 and prints nothing.

enum class HostError { alreadyRunning };
