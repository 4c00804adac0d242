#pragma once
// The information sheet shown over the main window, if any.

enum class InfoSheet { whatsNew, shortcuts };
