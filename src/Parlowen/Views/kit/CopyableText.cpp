#include "Views/kit/CopyableText.h"

#include "Model/DisplayText.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/HoverCursor.h"
#include "base/MainLoopSources.h"

#include <gdkmm/clipboard.h>
#include <glibmm/main.h>

CopyableText::CopyableText() {
  set_has_frame(false);
  add_css_class("copyable-text");
  set_child(label_);
  // A button with a child of its own is named by that child's text.
  accessibleLabelledBy(*this, label_);
  pointingHandCursor(*this);
  signal_clicked().connect([this] { copy(); });
}

void CopyableText::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  showCopied(copied_);
}

void CopyableText::copy() {
  get_clipboard()->set_text(text_);
  showCopied(true);
  // Spent connections stay in the list: disconnecting them is harmless, and
  // a click makes only one.
  resets_.emplace_back(MainLoopSources::timeout(
      "CopyableText: copied reset",
      [this] {
        showCopied(false);
        return false;
      },
      copiedMilliseconds));
}

void CopyableText::showCopied(bool copied) {
  copied_ = copied;
  // Shown by the rule for outside text (an agent's id comes from its
  // files); copied as it is.
  label_.setWhole(copied ? "Copied" : DisplayText::shown(text_));
}
