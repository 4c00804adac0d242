// Test label: app
// A folder or a file named inside a dialog's sentence reads in its own
// order, its right-to-left parts neither swapped with each other nor with
// the words around it: each of the store's texts that names one, shown in
// the app's real message dialog and laid out by its Pango context.
#include "App/MessageDialogs.h"
#include "GuiHarness.h"
#include "LaidOut.h"
#include "Store/StoreTexts.h"

#include <gtest/gtest.h>

namespace {

// Hebrew folder names: each pair of them swaps places around a "/" when
// nothing keeps the parts apart.
const std::string ab = "\u05D0\u05D1";
const std::string gd = "\u05D2\u05D3";
const std::string wz = "\u05D5\u05D6";
const std::string ht = "\u05D7\u05D8";

struct Row {
  const char* name;
  TextWithPaths message;
  TextWithPaths informative;
  // Laid out from left to right on one line of the message, or of the
  // informative text when that is given.
  std::vector<std::string> parts;
};

TEST(MessageDialogs, APathInsideASentenceKeepsItsPartsInTheirOrder) {
  const std::string folder = "/srv/" + ab + "/" + gd;
  const std::string state = folder + "/state.json";
  const std::string copy = "/srv/" + wz + "/" + ht + "/copy.json";
  const std::string socket = "/run/" + ab + "/" + gd + "/host.sock";
  const Row rows[] = {
      {"a folder not found", StoreTexts::folderNotFound(folder), "", {"Folder not found", "srv", ab, gd}},
      {"the state file kept",
       std::string(StoreTexts::unreadableStateMessage),
       StoreTexts::stateFileKept(state),
       {"srv", ab, gd, "state.json", "could not be read"}},
      {"the state file damaged",
       std::string(StoreTexts::unreadableStateMessage),
       StoreTexts::stateFileDamaged(state, copy),
       {"srv", ab, gd, "state.json", "was damaged", wz, ht, "copy.json"}},
      {"the socket's path too long", StoreTexts::socketTooLong(108, socket), "", {"run", ab, gd, "host.sock"}},
      {"the host's lock",
       StoreTexts::hostLockProblem("cannot open " + socket + ".lock: Is a directory", socket + ".lock"),
       "",
       {"cannot open", "run", ab, gd, "host.sock.lock", "Is a directory"}},
  };
  Gtk::Window window;
  showAndWait(window);
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Gtk::MessageDialog> dialog = MessageDialogs::make(&window, row.message, row.informative);
    showAndWait(*dialog);
    const std::string& holding = row.parts.back();
    Gtk::Label* label = labelHolding(*dialog, holding);
    ASSERT_NE(label, nullptr) << holding;
    // The label wraps to the dialog's width; one line for the whole text
    // keeps every part's place comparable with the next.
    std::string text = label->get_text();
    text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    expectLaidOutInOrder(dialog->create_pango_layout(text), row.parts);
    if (++number == 3) saveScreenshot(*dialog, "dialog-paths-right-to-left");
    dialog->hide();
  }
  window.destroy();
}

}  // namespace
