// The co-simulation API over the lock-step checker: one reference core per handle, the image's
// line table kept for the report.
#include "bootprobe/cosim.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "run/compare.hpp"
#include "run/image_file.hpp"
#include "run/lockstep.hpp"
#include "run/source_map.hpp"

struct bp_cosim {
  bp::run::ImageFile file;
  std::optional<bp::run::SourceMap> map;
  std::optional<bp::run::Lockstep> lockstep;
  bool finished = false;
  std::string report;
};

namespace {

using bp::run::TraceEvent;

int status(const bp_cosim* c) {
  return c->lockstep->diverged() ? BP_COSIM_DIVERGED : BP_COSIM_AGREE;
}

int checked(bp_cosim* c, const TraceEvent& e) {
  c->lockstep->check(e);
  return status(c);
}

// A call naming a register the reference core has none of: a write to $zero, which it never
// reports, shown in the report as the call named it ("bfc00010 r33 00000001").
int never_made(bp_cosim* c, uint32_t pc, const char* name, unsigned n, uint32_t value) {
  char text[48];
  std::snprintf(text, sizeof text, "%08x %s%u %08x", pc, name, n, value);
  c->lockstep->check(TraceEvent::of_register(pc, 0, value), 0, text);
  return status(c);
}

void say(char* error, size_t size, const std::string& why) {
  if (!error || size == 0) return;
  const size_t n = std::min(size - 1, why.size());
  std::memcpy(error, why.data(), n);
  error[n] = '\0';
}

}  // namespace

extern "C" {

bp_cosim* bp_cosim_open(const char* image_path, uint32_t fast_switch, char* error,
                        size_t error_size) {
  try {
    if (!image_path) {
      say(error, error_size, "no image given");
      return nullptr;
    }
    auto file = bp::run::load_image_file(image_path);
    if (!file) {
      say(error, error_size, file.error());
      return nullptr;
    }
    auto c = std::make_unique<bp_cosim>();
    c->file = std::move(file.value());
    // An image without a line table is placed by its symbols.
    auto table = bp::object::line_table_of_elf(c->file.bytes);
    c->map.emplace(c->file.image, table ? std::move(table.value()) : bp::object::LineTable{});
    bp::core::Options options;
    options.fast_switch = {fast_switch};
    c->lockstep.emplace(c->file.image, std::move(options));
    return c.release();
  } catch (const std::exception& e) {
    say(error, error_size, std::string("cannot set up the reference core: ") + e.what());
    return nullptr;
  }
}

// A NULL handle is no core to check: every check diverges, and nothing is done.
int bp_cosim_write(bp_cosim* c, uint32_t pc, unsigned reg, uint32_t value) {
  if (!c) return BP_COSIM_DIVERGED;
  if (reg == 0) return status(c);
  if (reg > 31) return never_made(c, pc, "r", reg, value);
  return checked(c, TraceEvent::of_register(pc, reg, value));
}

int bp_cosim_hilo(bp_cosim* c, uint32_t pc, unsigned which, uint32_t value) {
  if (!c) return BP_COSIM_DIVERGED;
  if (which == BP_COSIM_HI) return checked(c, TraceEvent::of_hi(pc, value));
  if (which == BP_COSIM_LO) return checked(c, TraceEvent::of_lo(pc, value));
  return never_made(c, pc, "hilo", which, value);
}

int bp_cosim_cp0(bp_cosim* c, uint32_t pc, unsigned reg, uint32_t value) {
  if (!c) return BP_COSIM_DIVERGED;
  if (reg > 31) return never_made(c, pc, "c0r", reg, value);
  return checked(c, TraceEvent::of_cp0(pc, reg, value));
}

int bp_cosim_store(bp_cosim* c, uint32_t pc, uint32_t address, uint32_t data) {
  return bp_cosim_store_bytes(c, pc, address, data, 0xF);
}

int bp_cosim_store_bytes(bp_cosim* c, uint32_t pc, uint32_t address, uint32_t data,
                         unsigned byte_enables) {
  if (!c) return BP_COSIM_DIVERGED;
  if (byte_enables == 0 || byte_enables > 0xF) {
    // Enables no store has: the value counts as unknown, which agrees with nothing.
    TraceEvent e = TraceEvent::of_store(pc, address, data, byte_enables & 0xF);
    e.unknown = bp::run::kUnknownValue;
    return checked(c, e);
  }
  uint32_t stored = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (byte_enables >> k & 1) stored |= data & 0xFFu << 8 * k;
  return checked(c, TraceEvent::of_store(pc, address, stored, static_cast<uint8_t>(byte_enables)));
}

int bp_cosim_finish(bp_cosim* c) {
  if (!c) return BP_COSIM_DIVERGED;
  c->finished = true;
  c->lockstep->finish();
  return status(c);
}

const char* bp_cosim_report(bp_cosim* c) {
  if (!c) return "";
  c->report.clear();
  if (c->lockstep->diverged() || c->finished) {
    std::ostringstream out;
    bp::run::write_comparison(out, c->lockstep->comparison(), "reference", "core", &*c->map);
    c->report = out.str();
  }
  return c->report.c_str();
}

uint64_t bp_cosim_events(const bp_cosim* c) { return c ? c->lockstep->events() : 0; }

void bp_cosim_reset(bp_cosim* c) {
  if (!c) return;
  c->lockstep->reset();
  c->finished = false;
}

void bp_cosim_close(bp_cosim* c) { delete c; }

}  // extern "C"
