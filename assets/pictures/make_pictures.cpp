// Paints the twelve pictures of the sprite catalogue and the symbol look of
// the ten panel pictures (itemNNs.bmp) and writes them, with contact sheets
// and sheets of the monk on every panel, into the directory named on the
// command line:
//   kirruvat-make-pictures <output-dir>
// The output is the same on every run; the committed pictures are its output.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "art.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kirruvat-make-pictures <output-dir>\n";
    return 2;
  }
  try {
    using namespace kirruvat::pictures;
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    const auto items = MakeCatalogue();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string name = std::string(i < 10 ? "item0" : "item") + std::to_string(i) + ".bmp";
      WriteBmp(dir + "/" + name, items[i]);
    }
    WriteContactSheet(dir + "/contact-sheet.png", items);
    // The symbol look's panels, each written beside its plain picture; the
    // sheets show them with the monk and the scroll of the plain set.
    const auto symbols = MakeSymbolPanels();
    auto symbol_look = items;
    for (std::size_t i = 1; i <= 10; ++i) {
      const std::string name = std::string(i < 10 ? "item0" : "item") + std::to_string(i) + "s.bmp";
      WriteBmp(dir + "/" + name, symbols[i - 1]);
      symbol_look[i] = symbols[i - 1];
    }
    WriteContactSheet(dir + "/contact-sheet-symbols.png", symbol_look);
    WriteMonkOnPanels(dir + "/monk-on-symbol-panels-1x.png", symbol_look, 1);
    WriteMonkOnPanels(dir + "/monk-on-panels-1x.png", items, 1);
    WriteMonkOnPanels(dir + "/monk-on-panels-4x.png", items, 4);
  } catch (const std::exception& e) {
    std::cerr << "kirruvat-make-pictures: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
