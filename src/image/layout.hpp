// Places modules in link order, each at the next 16-byte boundary with zero words between them,
// gives every label its address and completes every branch, jump and label-address load.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/module.hpp"

namespace bp::image {

struct Placement {
  uint32_t address = 0;                              // first word of the module
  uint32_t size = 0;                                 // code bytes of the module, fill excluded
  std::unordered_map<std::string, uint32_t> labels;  // the module's own labels
  std::vector<uint32_t> line_address;  // per line: address of its first word (or where it
                                       // would stand, for a line without instructions)

  // The address of a module symbol: its label's, or the module's first word for a symbol
  // without a label of its own.
  uint32_t symbol_address(const std::string& name) const {
    auto it = labels.find(name);
    return it != labels.end() ? it->second : address;
  }
};

struct Linked {
  uint32_t base = 0;
  std::vector<Module> modules;              // link order; instruction words completed
  std::vector<Placement> placements;        // parallel to modules
  std::vector<uint32_t> text;               // every word from base: modules and fill (and
                                            // whatever the build appends behind them)
  std::map<std::string, uint32_t> globals;  // routine symbols and global module symbols

  uint32_t end() const { return base + static_cast<uint32_t>(text.size() * 4); }
  // Index of the module whose code covers `address`, or -1.
  int module_at(uint32_t address) const;
};

inline constexpr uint32_t kModuleAlign = 16;

// Throws std::logic_error for an unresolved label or a transfer that cannot reach its target:
// both are faults of the generator, not of its input.
Linked link(std::vector<Module> modules, uint32_t base);

// link in its two steps. place: every module, label and line gets its address and the text its
// size, all zero; complete: the words of module i are completed and stored in the text. The
// modules can be completed in any order, at the same time.
Linked place(std::vector<Module> modules, uint32_t base);
void complete(Linked& img, std::size_t i);

}  // namespace bp::image
