#pragma once
// The system appearances the app's colours are given for.

enum class Appearance { light, dark, highContrastLight, highContrastDark };
