// The image listing: every word of the code in address order with its disassembly and the
// module and source line it comes from, for reading beside a waveform or a core's trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/layout.hpp"
#include "object/build_options.hpp"

namespace bp::files {

// `linked.text` is the whole code section; the closing record stands at `record_address`.
std::string listing(const image::Linked& linked, uint32_t record_address,
                    const object::BuildOptions& build);

// The listing in its three pieces, appended to `out`: the head; module i, with the fill in front
// of it; and the fill behind the last module, the closing record and the data. Head, every
// module in link order and tail, one after the other, are the listing.
void listing_head(std::string& out, const image::Linked& linked, const object::BuildOptions& build);
void listing_module(std::string& out, const image::Linked& linked, std::size_t i);
void listing_tail(std::string& out, const image::Linked& linked, uint32_t record_address);

}  // namespace bp::files
