// The build options as flags and as the image's note, both ways; where a board page may lie; and
// the reference core decoding the board at the page the note gives.
#include "object/build_note.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cli_run.hpp"
#include "core/core.hpp"
#include "core_images.hpp"
#include "files/image_build.hpp"
#include "image_files.hpp"
#include "inst/catalogue.hpp"
#include "object/build_options.hpp"
#include "object/elf_sections.hpp"

namespace bp::test {
namespace {

using object::BuildOptions;
using R = isa::Reg;

BuildOptions options(uint64_t seed, uint32_t board, bool load_delay,
                     std::optional<uint32_t> cases) {
  BuildOptions o = object::with_seed(seed);
  o.board = board, o.load_delay = load_delay, o.cases = cases;
  return o;
}

TEST(BuildFlags, WrittenInOneSpellingAndReadBack) {
  const struct {
    BuildOptions o;
    const char* flags;
  } rows[] = {
      {BuildOptions{}, "--seed 1"},
      {options(7, 0xBFFFF000, true, 4), "--seed 7 --board 0xbffff000 --load-delay --cases 4"},
      {options(UINT64_MAX, object::kDefaultBoard, false, 1),
       "--seed 18446744073709551615 --cases 1"},
      {options(1, 0xC0000000, true, std::nullopt), "--seed 1 --board 0xc0000000 --load-delay"},
      {[] {
         BuildOptions o;
         o.tests = std::vector<int>{1, 2, 3, 5, 7, 8, 40};
         return o;
       }(),
       "--seed 1 --tests 1-3,5,7,8,40"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(object::build_flags(r.o), r.flags);
    const auto back = object::parse_build_flags(r.flags);
    ASSERT_TRUE(back) << r.flags << ": " << back.error();
    EXPECT_EQ(back.value(), r.o) << r.flags;
  }
  EXPECT_EQ(object::parse_build_flags("  --cases 0x10   --seed 0x10 ").value(),
            options(16, object::kDefaultBoard, false, 16));
}

TEST(BuildFlags, WhatIsNotAFlagOfTheBuildIsRefused) {
  for (const char* bad :
       {"--seed", "--seed x", "--seed 18446744073709551616", "--cases 0", "--cases -1",
        "--board 0x100000000", "--board", "--tests", "--tests 2,1", "--tests 3-1", "--tests 1,,2",
        "--tests slt", "--tests 1,1", "seed 1", "--load-delay=yes"})
    EXPECT_FALSE(object::parse_build_flags(bad)) << bad;
}

TEST(BoardPage, AlignedInKseg1OrKseg2AndClearOfRamAndBootMemory) {
  constexpr uint32_t kBoot = 0x5DC08;  // the default image's boot memory
  const struct {
    uint32_t page;
    const char* problem;  // a word of the reason, or empty when the page serves
  } rows[] = {
      {0xFFFFF000, ""},
      {0xBFFFF000, ""},
      {0xC0000000, ""},
      {0xA0100000, ""},
      {0xBFBFF000, ""},
      {0xBFC5E000, ""},
      {0xBFFFF004, "aligned"},
      {0xBFFFF800, "aligned"},
      {0x9FFFF000, "kseg1 or kseg2"},
      {0x00001000, "kseg1"},
      {0xA0000000, "RAM"},
      {0xA00FF000, "RAM"},
      {0xBFC00000, "boot memory"},
      {0xBFC5D000, "boot memory"},
  };
  for (const auto& r : rows) {
    const auto why = object::board_problem(r.page, kBoot);
    if (*r.problem == '\0') {
      EXPECT_FALSE(why) << hex_address(r.page) << ": " << *why;
    } else {
      ASSERT_TRUE(why) << hex_address(r.page);
      EXPECT_NE(why->find(r.problem), std::string::npos) << *why;
      EXPECT_EQ(why->rfind(hex_address(r.page), 0), 0u) << *why;
    }
  }
}

TEST(BuildNote, RecordedAndFoundByOwnerAndType) {
  const BuildOptions o = options(9, 0xBFFFF000, true, 3);
  const auto read = object::read_build_note(make_elf({kNop}, {}, {}, object::build_note(o)));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), o);
  // No note, a note of another owner or of another type: the defaults.
  auto note_of = [](const char* owner, uint32_t type) {
    std::vector<uint8_t> n;
    elf::Nhdr h;
    h.namesz = static_cast<uint32_t>(std::strlen(owner) + 1), h.descsz = 4, h.type = type;
    h.put(n);
    n.insert(n.end(), owner, owner + h.namesz);
    n.resize((n.size() + 3) / 4 * 4 + 4, 'x');
    return n;
  };
  for (const auto& file : {make_elf({kNop}), make_elf({kNop}, {}, {}, note_of("GNU", 1)),
                           make_elf({kNop}, {}, {}, note_of("bootprobe", 1)),
                           make_elf({kNop}, {}, {}, note_of("bootprob", object::kBuildNoteType))}) {
    const auto r = object::read_build_note(file);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r.value().is_default());
  }
}

// The note of an image built with every option, byte for byte as the GNU object copier takes it
// out, and its section header as the GNU reader prints it: header (name size with its closing
// zero, description size without padding, type), the owner padded to a word, the flags padded
// to a word. A size that counts the padding, a type written the other way round or a section
// of another type or alignment shows here.
TEST(BuildNote, ThePinnedBytesOfAnImagesNote) {
  // Flags of 50 characters, padded by two; of 20, a whole number of words, padded by none.
  for (const auto& [o, flags] :
       {std::pair{options(7, 0xBFFFF000, true, 4),
                  "--seed 7 --board 0xbffff000 --load-delay --cases 4"},
        std::pair{options(123, object::kDefaultBoard, false, 1), "--seed 123 --cases 1"}}) {
    SCOPED_TRACE(flags);
    const std::string desc = flags;
    std::vector<uint8_t> want;
    object::put32(want, 10), object::put32(want, static_cast<uint32_t>(desc.size()));
    for (const char c : std::string("OPTSbootprobe\0\0\0", 16)) want.push_back(c);
    want.insert(want.end(), desc.begin(), desc.end());
    want.resize((want.size() + 3) / 4 * 4, 0);
    const TempDir dir("note");
    const std::string elf = (dir.path / "image.elf").string();
    {
      const std::vector<uint8_t> bytes = files::build_image(o).elf;
      std::ofstream(elf, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(section_bytes(elf, ".note.bootprobe") == want);
    const ToolRun r = run_tool("mipsel-linux-gnu-readelf -W -S " + elf);
    EXPECT_NE(r.out.find(" .note.bootprobe   NOTE            00000000 "), std::string::npos)
        << r.out;
    char size[48];
    std::snprintf(size, sizeof size, " %06zx 00      0   0  4\n", want.size());
    EXPECT_NE(r.out.find(size), std::string::npos) << r.out;
  }
}

TEST(BuildNote, AMalformedNoteIsAReason) {
  std::vector<uint8_t> good = object::build_note(options(9, 0xBFFFF000, true, 3));
  std::vector<uint8_t> cut(good.begin(), good.end() - 4);  // the description runs past the section
  std::vector<uint8_t> bad = good;
  bad[24] = 'X';                                              // "--seed" becomes "X-seed"
  std::vector<uint8_t> stub(good.begin(), good.begin() + 8);  // less than a note header
  for (const auto& note : {cut, bad, stub}) {
    const auto r = object::read_build_note(make_elf({kNop}, {}, {}, note));
    EXPECT_FALSE(r);
    EXPECT_FALSE(core::load_elf(make_elf({kNop}, {}, {}, note)));
  }
}

// A note's routine list is read within the numbers a display word can carry, refused before a
// number is taken from it (a range to 2^31 once filled the memory); the commands then refuse a
// routine past the last one this bootprobe has: run and check say why and exit 65.
TEST(BuildNote, RoutinesPastTheLastAreRefusedBeforeAnyIsTaken) {
  const std::string most = std::to_string(object::kMaxTestNumber);
  EXPECT_TRUE(object::parse_build_flags("--tests 1-" + most));
  const std::string last = std::to_string(inst::kRoutineCount);
  const std::string past = std::to_string(inst::kRoutineCount + 1);
  const std::string beyond = " (a routine number is 1 to " + most + ")";
  const std::string missing = " (the routines are 1 to " + last + ")";
  const struct {
    std::string list, named, why;
    bool parses;
  } rows[] = {{"0-2147483647", "0", beyond, false},
              {"1-2147483647", "2147483647", beyond, false},
              {"1-" + std::to_string(object::kMaxTestNumber + 1),
               std::to_string(object::kMaxTestNumber + 1), beyond, false},
              {"0", "0", beyond, false},
              {"1-" + past, past, missing, true},
              {"3," + past, past, missing, true}};
  const TempDir dir("note-tests");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.list);
    const std::string reason = "--tests names routine " + row.named + row.why;
    const std::string desc = "--seed 1 --tests " + row.list;
    const auto r = object::parse_build_flags(desc);
    ASSERT_EQ(static_cast<bool>(r), row.parses);
    if (!r) {
      EXPECT_EQ(r.error(), reason);
    }
    std::vector<uint8_t> note;
    elf::Nhdr h;
    h.namesz = 10, h.descsz = static_cast<uint32_t>(desc.size()), h.type = object::kBuildNoteType;
    h.put(note);
    for (const char c : std::string("bootprobe\0\0\0", 12)) note.push_back(c);
    note.insert(note.end(), desc.begin(), desc.end());
    note.resize((note.size() + 3) / 4 * 4, 0);
    const std::vector<uint8_t> file = make_elf({kNop}, {}, {}, note);
    const std::string elf = (dir.path / "note.elf").string();
    std::ofstream(elf, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"run", elf}, {"check", elf, "--board-log", "/dev/null"}}) {
      const Cli c = bootprobe(words);
      EXPECT_EQ(c.status, 65) << words[0] << ": " << c.err;
      EXPECT_NE(c.err.find(elf + ": build note: " + reason + "\n"), std::string::npos) << c.err;
    }
  }
}

TEST(BuildNote, TheDefaultImageHasNone) {
  const auto sections = object::read_sections(default_image().elf);
  ASSERT_TRUE(sections);
  for (const object::SectionHeader& s : sections.value())
    EXPECT_NE(s.type, elf::SHT_NOTE) << s.name;
}

TEST(BuildNote, TheLoaderRefusesABoardPageThatCannotServe) {
  for (uint32_t page : {0xA0001000u, 0xBFC00000u, 0xBFFFF008u, 0x80001000u}) {
    const auto r = core::load_elf(
        make_elf({kNop}, {}, {}, object::build_note(options(1, page, false, std::nullopt))));
    ASSERT_FALSE(r) << hex_address(page);
    EXPECT_NE(r.error().find("board page"), std::string::npos) << r.error();
  }
}

// Writes the lamp-2 register and reads the switch at `page`, then finishes at the default page.
std::vector<uint32_t> board_at(uint32_t page) {
  return {isa::lui(R::t0, static_cast<uint16_t>(page >> 16)),
          isa::imm(Op::ori, R::t0, R::t0, static_cast<uint16_t>(page)),
          li(R::t1, 5),
          isa::mem(Op::sw, R::t1, R::t0, 8),
          isa::mem(Op::lw, R::t2, R::t0, 0xFF4),
          li(R::t3, -16),
          isa::mem(Op::sw, R::t1, R::t3, 0),
          kNop};
}

TEST(BuildNote, TheCoreDecodesTheBoardAtTheNotesPage) {
  const BuildOptions o = options(1, 0xBFFFF000, false, std::nullopt);
  core::Core c(make_image(board_at(0xBFFFF000), {}, {}, object::build_note(o)));
  const core::Outcome out = c.run();
  const std::vector<core::BoardAccess> want = {
      {true, 0xBFFFF008, core::BoardReg::lamp2, 5},
      {false, 0xBFFFFFF4, core::BoardReg::fast_switch, 1},
  };
  EXPECT_EQ(c.board(), want);
  // The default page is no board any more.
  EXPECT_EQ(out.end, core::End::bus_error);
  ASSERT_TRUE(out.bus_error);
  EXPECT_EQ(out.bus_error->address, 0xFFFFFFF0u);

  // Without the note, the same page is nothing.
  core::Core plain(make_image(board_at(0xBFFFF000)));
  EXPECT_EQ(plain.run().end, core::End::bus_error);
  EXPECT_TRUE(plain.board().empty());
}

}  // namespace
}  // namespace bp::test
