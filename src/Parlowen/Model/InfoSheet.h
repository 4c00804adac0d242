#pragma once
// Which information sheet is over the main window.

enum class InfoSheet { whatsNew, shortcuts };
