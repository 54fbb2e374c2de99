// The definition of every command: usage, arguments, options and exit codes.
#include "cli/commands.hpp"

#include <array>

#include "cli/args.hpp"
#include "core/core.hpp"
#include "object/build_options.hpp"
#include "run/compare.hpp"

namespace bp::cli {

namespace {

// Holds the definition of each command as constant tables, with the functions that look commands
// up, render their options and test the tables for contradictions. An option entry ties a name to
// a member of the command's fields struct; parse_args reads the range and kind from it, and
// Args::bind stores through it. Wording and behaviour meet only in these tables, so a changed
// range or default must also be changed wherever a meaning spells it out. definition_problem()
// finds mismatches between an option and its field, but it does not read prose.
constexpr Exit kUsageExit = {kExitUsage,
                             "usage error: unknown option, missing or bad value, an option given "
                             "more than once, a stray argument"};
// Shared by run and debug, the two commands with a --fault option, whose names can be unknown too.
constexpr Exit kRunUsageExit = {kExitUsage,
                                "usage error: unknown option or fault, missing or bad value, an "
                                "option given more than once, a stray argument"};
// Every command: what it printed was lost.
constexpr Exit kOutputExit = {kExitCantCreate, "standard output cannot be written"};

// The options from --cases on have no fallback: cmd_build tests whether they were given, and
// definition_problem() refuses a default for an optional field. Their defaults are therefore
// written out in the meaning instead of through the {default} mark. A maximum of UINT32_MAX makes
// parse_number refuse a larger value by name, where a narrower field would silently cut it. --seed
// sets no maximum and so needs a field that holds all 64 bits.
constexpr Option kBuildOptions[] = {
    {.name = "--seed",
     .field = field<&BuildArgs::seed>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "select the random test vectors, decimal or 0x-hex, 64-bit (default {default}); "
                "each seed gives the same bytes on every machine",
     .fallback = decimal(object::kDefaultSeed)},
    {.name = "--out",
     .field = field<&BuildArgs::out>(),
     .placeholder = "DIR",
     .value = Value::folder,
     .meaning = "the output folder, created when missing (default {default})",
     .fallback = word("out")},
    {.name = "--board",
     .field = field<&BuildArgs::board>(),
     .placeholder = "ADDR",
     .value = Value::number,
     .meaning = "the page of the six board registers (default {default}, in kseg2): 4 KiB-aligned, "
                "in kseg1 or kseg2, in kseg1 clear of the RAM window and of the image's boot "
                "memory; 0xBFFFF000 is reached untranslated on an R3000",
     .fallback = hex(object::kDefaultBoard),
     .max = UINT32_MAX},
    {.name = "--load-delay",
     .field = field<&BuildArgs::load_delay>(),
     .meaning = "no instruction the core runs uses a register loaded by the one right before it, "
                "so that the image passes, with the same golden trace, on a core with the "
                "R3000's load delay slot"},
    {.name = "--cases",
     .field = field<&BuildArgs::cases>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "keep at most N cases of every routine, taken in turn from the segments of its "
                "set (default all)",
     .min = 1,
     .max = UINT32_MAX},
    {.name = "--tests",
     .field = field<&BuildArgs::tests>(),
     .placeholder = "LIST",
     .value = Value::text,
     .meaning = "the routines of the image, in test-number order: comma-separated numbers, "
                "ranges (1-20), instruction names (every routine named after it), default "
                "(routines 1 to 36, the default) and all (1 to 86)"},
    {.name = "--stream",
     .field = field<&BuildArgs::stream>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "add N hazard-stream blocks of random instructions behind the routines, 8 to a "
                "stream routine numbered from the one after the catalogue's last, up to 255; each "
                "block checks its registers, HI, LO and a window checksum against the reference "
                "core's values (default none)",
     .min = 1,
     .max = UINT32_MAX},
    {.name = "--stream-ops",
     .field = field<&BuildArgs::stream_ops>(),
     .placeholder = "LIST",
     .value = Value::text,
     .meaning = "the instructions the blocks draw from: comma-separated mnemonics, default (every "
                "MIPS-I user instruction but syscall and break, the default) and basic (the "
                "default image's 31); needs --stream"},
};
// These records only describe the codes; cmd_build returns the constants itself. A new way to fail
// there needs its entry here as well. The usage entry is spelt out instead of shared because
// cmd_build refuses more than the parser does, such as a board page or a --stream count.
constexpr Exit kBuildExits[] = {
    {kExitOk, "written"},
    {kExitUsage,
     "usage error: unknown option, missing or bad value, an option given more than once, a stray "
     "argument, a board page that cannot serve (the reason says why), a --tests item it does not "
     "understand (named), a --stream-ops item it does not take or a --stream count that does not fit "
     "(the reason says why)"},
    {kExitInternal, "internal error of bootprobe (a generator fault; please report it)"},
    {kExitCantCreate,
     "the output folder or a file in it cannot be created or written, or standard output"},
};

// Shared by run, check, coverage and debug. The one operand is required, so parse_args has refused
// an empty command line before cmd_check reads operands[0].
constexpr Operand kImage[] = {
    {"IMAGE", "the ELF image, as bootprobe build writes it or any other"}};

// --limit shows its default with commas, but parse_number takes digits alone, so "1,000" on the
// command line is refused. The values of --log-from and --log-to have a form of their own: the
// parser makes sure only that they are not empty, and the command has to read them. The same goes
// for the rule that both need --log, which no member of Option can express.
constexpr Option kRunOptions[] = {
    {.name = "--switch",
     .field = field<&RunArgs::fast_switch>(),
     .placeholder = "V",
     .value = Value::number,
     .meaning =
         "the word the fast-run switch reads (default {default}, the short delays; 0 runs the "
         "full 0x200001-pass delays, about 227 million instructions, computed exactly in "
         "closed form)",
     .fallback = decimal(core::kDefaultSwitch),
     .max = UINT32_MAX},
    {.name = "--limit",
     .field = field<&RunArgs::limit>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "stop after N retired instructions (default {default})",
     .fallback = grouped(core::kDefaultLimit)},
    {.name = "--json",
     .field = field<&RunArgs::json>(),
     .meaning = "print one JSON object instead of the text report"},
    {.name = "--fault",
     .field = field<&RunArgs::faults>(),
     .placeholder = "NAME",
     .value = Value::fault,
     .meaning = "run a core that deviates from MIPS-I in one way (repeatable; bootprobe faults "
                "lists them)",
     .repeatable = true},
    {.name = "--trace",
     .field = field<&RunArgs::trace>(),
     .placeholder = "FILE",
     .value = Value::file,
     .meaning = "write the golden trace to FILE; - writes it to standard output, and the report "
                "then goes to standard error"},
    {.name = "--load-delay",
     .field = field<&RunArgs::load_delay>(),
     .meaning = "run a core with the R3000's load delay slot, the fault model load-delay-slot; an "
                "image built with --load-delay runs so without it"},
    {.name = "--log",
     .field = field<&RunArgs::log>(),
     .placeholder = "FILE",
     .value = Value::file,
     .meaning = "write a line for every instruction executed to FILE: its number, pc, word and "
                "text, the register it wrote, the memory it reached, the exception it took; - "
                "writes it to standard output, and the report then goes to standard error"},
    {.name = "--log-from",
     .field = field<&RunArgs::log_from>(),
     .placeholder = "AT",
     .value = Value::text,
     .meaning = "start the log at the first instruction AT names: a decimal instruction number, a "
                "0x-hex pc or a routine's name (needs --log)"},
    {.name = "--log-to",
     .field = field<&RunArgs::log_to>(),
     .placeholder = "AT",
     .value = Value::text,
     .meaning = "end the log after the first stretch of instructions from its start that AT names, "
                "as --log-from reads it: that instruction, or the routine's code until the run "
                "leaves it (needs --log)"},
};
// The first three entries tell verdicts apart, so that a script can act on the exit code without
// reading the report. The others mean that the run could not be started or its output not kept.
constexpr Exit kRunExits[] = {
    {kExitPass, "pass verdict (lamps 1 and 1, finish register written, and the display agrees)"},
    {kExitFail,
     "fail verdict (indicator 0, lamps 2 and 2, finish register written; or lamps showing pass "
     "that the display contradicts)"},
    {kExitNoVerdict, "no verdict: exception loop, bus error, stuck, or the instruction limit"},
    kRunUsageExit,
    {kExitBadInput,
     "the image is missing, unreadable or malformed (a build note that does not parse, names a "
     "routine past the last or gives a board page that cannot serve, included)"},
    {kExitCantCreate, "the trace or log file or standard output cannot be written"},
};

// The order is the order on the command line: the first operand is the reference. Both are
// required, and when they are missing the error names them in this order.
constexpr Operand kTraces[] = {
    {"GOLDEN", "the reference trace, as bootprobe run --trace writes it; - for standard input"},
    {"OTHER", "the trace of your core or simulator, in the same format; - for standard input"},
};
// The two --ignore options are lists: each use appends a value, and an empty list stands for "not
// given", so neither has a default. For --max-differences the minimum stays 0, because 0 is a
// request of its own. A routine number of 256 is refused by the parser with "is out of range: at
// most 255".
constexpr Option kCompareOptions[] = {
    {.name = "--image",
     .field = field<&CompareArgs::image>(),
     .placeholder = "IMAGE",
     .value = Value::file,
     .meaning = "place each difference in the image: routine, source line and instruction"},
    {.name = "--max-differences",
     .field = field<&CompareArgs::max_differences>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "go on after a difference, up to N of them, and end with a summary of the "
                "differing events per routine (default {default}; 0: to the end)",
     .fallback = decimal(run::kFirstDifference)},
    {.name = "--ignore-pc",
     .field = field<&CompareArgs::ignore_pcs>(),
     .placeholder = "ADDR[-ADDR]",
     .value = Value::text,
     .meaning = "leave out of both traces the events at this pc, or at the pcs of this range, both "
                "ends included (repeatable)",
     .repeatable = true},
    {.name = "--ignore-routine",
     .field = field<&CompareArgs::ignore_routines>(),
     .placeholder = "K",
     .value = Value::number,
     .meaning = "leave out of both traces the events of routine K's code (repeatable; needs "
                "--image)",
     .repeatable = true,
     .max = 255},
};
// Whether the image has a given routine cannot be known from the words alone, so that usage error
// comes after parsing, unlike an unknown option or a number beyond 255.
constexpr Exit kCompareExits[] = {
    {kExitAgree, "the traces agree"},
    {kExitDiffer, "they differ"},
    {kExitUsage,
     "usage error: unknown option, missing or bad value, an option given more than once, a stray "
     "argument; --ignore-routine without --image, or with a routine the image has not"},
    {kExitBadInput,
     "a trace or the image is unreadable or malformed (the reason names the file and line), or "
     "GOLDEN holds no events (an empty trace would agree with anything)"},
    kOutputExit,
};

// Neither option is required by itself, and the table cannot say that one of them must be there.
// cmd_check enforces that, and also that at most one of them is "-".
constexpr Option kCheckOptions[] = {
    {.name = "--board-log",
     .field = field<&CheckArgs::board_log>(),
     .placeholder = "FILE",
     .value = Value::file,
     .meaning = "the board accesses a simulation or a board printed, as bootprobe run prints them, "
                "among any other lines; - for standard input"},
    {.name = "--trace",
     .field = field<&CheckArgs::trace>(),
     .placeholder = "FILE",
     .value = Value::file,
     .meaning = "the trace of the core, checked against the reference core stepping along; - for "
                "standard input"},
};
// The first two codes follow run::agrees(), which is given just the checks that were asked for.
// The last two usage cases are found by cmd_check, after parse_args has accepted the words.
constexpr Exit kCheckExits[] = {
    {kExitAgree, "the core behaved as the reference core in all that was given"},
    {kExitDiffer, "it did not"},
    {kExitUsage,
     "usage error: unknown option, missing or bad value, an option given more than once, a stray "
     "argument; neither a board log nor a trace, or both -"},
    {kExitBadInput,
     "the image, the board log or the trace is unreadable or malformed (the reason names the file "
     "and line)"},
    kOutputExit,
};

// The trailing `true` marks WORD as repeatable. That works for the last operand only, because
// parse_args looks at the last one to decide whether more words may follow. An image and three
// words give four operands; an image alone is refused with "missing WORD".
constexpr Operand kImageAndWords[] = {
    {"IMAGE", "the ELF image, as bootprobe build writes it or any other"},
    {"WORD",
     "a result display word as the board showed it, up to eight hex digits, 0x optional; one or "
     "more, in the order shown",
     true},
};
constexpr Option kExplainOptions[] = {
    {.name = "--last",
     .field = field<&ExplainArgs::last>(),
     .meaning = "the words are the last ones the display showed, not the first"},
};
// The parser takes operands as plain text, so a word that is no display word is for the command to
// refuse.
constexpr Exit kExplainExits[] = {
    {kExitExplained, "a fault, or the fault-free core, shows the words"},
    {kExitNoneShows, "none does"},
    {kExitUsage,
     "usage error: unknown option, a word that is no display word, an option given more than "
     "once, no word"},
    {kExitBadInput,
     "the image is unreadable or malformed, or does not pass on the fault-free core within the "
     "limit"},
    kOutputExit,
};

constexpr Exit kFaultsExits[] = {{kExitOk, "listed"}, kUsageExit, kOutputExit};

// The upper bound of --jobs. The option's meaning repeats the number in words, so the two have to
// be changed together.
constexpr uint64_t kMaxJobs = 256;
// --limit has no fallback, since its default depends on how long the fault-free run turns out to
// be. The meaning says so in prose and leaves out the {default} mark, which would be refused
// without a fallback. A minimum of 1 makes 0 an error for --jobs and --limit, and not a hidden way
// to ask for the default.
constexpr Option kCoverageOptions[] = {
    {.name = "--json",
     .field = field<&CoverageArgs::json>(),
     .meaning = "print one JSON object instead of the text report"},
    {.name = "--jobs",
     .field = field<&CoverageArgs::jobs>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "runs at once, 1 to 256 (default one per hardware thread)",
     .min = 1,
     .max = kMaxJobs},
    {.name = "--limit",
     .field = field<&CoverageArgs::limit>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "stop each run after N retired instructions (default 16 times the instructions "
                "the fault-free run takes, at least a million); the fault-free run must pass "
                "within it",
     .min = 1},
    {.name = "--no-diagnose",
     .field = field<&CoverageArgs::no_diagnose>(),
     .meaning = "leave out the first failures (and the second run each needs)"},
    {.name = "--functional",
     .field = field<&CoverageArgs::functional>(),
     .meaning = "instead of the fault campaign, run the image once and count what it exercised: "
                "operand classes, loads and stores by width, alignment, sign and segment, "
                "read-after-write distances between instruction classes, HI/LO distances, "
                "delay-slot contents and exceptions by the transfer before them (--limit "
                "bounds the run; --jobs and --no-diagnose have no use)"},
};
// A missed fault has no code of its own: a script that wants to fail on one must read the report.
constexpr Exit kCoverageExits[] = {
    {kExitOk, "the campaign ran, missed and undecided faults included; or the functional count"},
    kUsageExit,
    {kExitBadInput,
     "the image is unreadable or malformed, or does not pass on the fault-free core within the "
     "limit"},
    kOutputExit,
};

// The port range starts at 0 because 0 asks the system to choose, and ends at 65535, the largest
// TCP port. The limit is shown as 1,000,000,000 but has to be typed without the commas.
constexpr Option kDebugOptions[] = {
    {.name = "--port",
     .field = field<&DebugArgs::port>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "the TCP port on 127.0.0.1 to wait on for the debugger (default {default}; 0: "
                "one the system picks, printed)",
     .fallback = decimal(1234),
     .max = 65535},
    {.name = "--limit",
     .field = field<&DebugArgs::limit>(),
     .placeholder = "N",
     .value = Value::number,
     .meaning = "stop after N instructions (default {default})",
     .fallback = grouped(1'000'000'000)},
    {.name = "--fault",
     .field = field<&DebugArgs::faults>(),
     .placeholder = "NAME",
     .value = Value::fault,
     .meaning = "run a core that deviates from MIPS-I in one way (repeatable; bootprobe faults "
                "lists them)",
     .repeatable = true},
};
// There is no code for the verdict of the image: ending the session normally counts as success,
// whatever the program under the debugger did.
constexpr Exit kDebugExits[] = {
    {kExitOk, "the debugger came and went"},
    kRunUsageExit,
    {kExitBadInput, "the image is missing, unreadable or malformed"},
    {kExitUnavailable, "the port cannot be listened on (in use, or not allowed)"},
};

}  // namespace

// Without operands, any bare word after "build" is refused as an unexpected argument. The spans in
// this and the following records refer to the arrays above, which last as long as the program; a
// parsed Args keeps pointers into them.
const Command kBuild = {
    .name = "build",
    .summary = "write the boot test image and its files",
    .description =
        "Writes the boot test image into DIR: image.elf, image.bin, image.lst, image.hex, "
        "image.coe, image.mif, the linker script image.ld and the module sources under src/. Every "
        "file is written into a fresh folder beside DIR, which takes DIR's place whole only when "
        "all are written, so a failed or killed build leaves the previous folder as it was; one "
        "build at a time writes into a folder, and files of the user's in it are kept. An image built with any option other than the defaults "
        "records its options in a note section, which run reads. The last line printed is the "
        "boot memory the image needs.",
    .options = kBuildOptions,
    .exits = kBuildExits,
};

// The names here are what parse_args compares with, so the options accepted and the synopsis
// printed on a usage error come from the same table.
const Command kRun = {
    .name = "run",
    .summary = "run an image on the reference core",
    .description =
        "Runs IMAGE on the reference core, an R3000-class MIPS-I core and its board, and prints "
        "every board access as it happens, the failing cases, and a verdict line with the pass "
        "count and the retired-instruction count. The board page and the load timing come from "
        "the image's build note.",
    .operands = kImage,
    .options = kRunOptions,
    .exits = kRunExits,
};

const Command kCompare = {
    .name = "compare",
    .summary = "find where two traces differ",
    .description =
        "Reads GOLDEN and OTHER in one pass, a line at a time, and names the first event in which "
        "they differ: the two lines, and with --image the routine, source line and instruction. "
        "With --max-differences it goes on: a pair differing at one pc passes as a pair, and "
        "where the pcs differ both traces realign on the nearest pc they have in common.",
    .operands = kTraces,
    .options = kCompareOptions,
    .exits = kCompareExits,
};

// The synopsis puts both options in brackets, as it does for every option, so the description has
// to say that at least one is needed.
const Command kCheck = {
    .name = "check",
    .summary = "check a board log or a trace against the reference core",
    .description =
        "Compares the board log with the reference run access by access and names the first "
        "access that differs with the routine it belongs to, then the failing routines and the "
        "verdict the log shows; checks the trace against the reference core stepping along and "
        "reports its first divergence as compare --image does, a wrong value named as the "
        "failing case as run names it. Give a board log, a trace or both.",
    .operands = kImage,
    .options = kCheckOptions,
    .exits = kCheckExits,
};

const Command kExplain = {
    .name = "explain",
    .summary = "name the faults that show the display words a board showed",
    .description =
        "Runs IMAGE under every fault model and stuck bit, as coverage does, and lists those whose "
        "result display shows the words given: from the first routine's result on (a leading 0 "
        "is the start-up's clear), or with --last the last ones; most specific first (the whole "
        "sequence, then the fewest failing routines, then named models before stuck bits), each "
        "with its first failure. Says when none does.",
    .operands = kImageAndWords,
    .options = kExplainOptions,
    .exits = kExplainExits,
};

// With neither operands nor options, the parser accepts nothing here but a help option or the "--"
// that ends options.
const Command kFaults = {
    .name = "faults",
    .summary = "list the fault models of the reference core",
    .description =
        "Lists the fault models that run --fault takes, a line each, and the stuck-bit "
        "family stuck:I:B:V with the instructions I may be.",
    .exits = kFaultsExits,
};

// --functional replaces the campaign, which leaves --jobs and --no-diagnose without use. They are
// still accepted beside it: the parser knows no conflicts between options.
const Command kCoverage = {
    .name = "coverage",
    .summary = "tell which fault models the image catches",
    .description =
        "Runs IMAGE once on the fault-free core, then under every named fault model and the whole "
        "stuck-bit sweep in parallel, and prints a row per fault: caught, missed or undecided, "
        "the routines that failed and the first failure; then the missed and the undecided "
        "faults, grouped by instruction, and the count caught.",
    .operands = kImage,
    .options = kCoverageOptions,
    .exits = kCoverageExits,
};

const Command kDebug = {
    .name = "debug",
    .summary = "run an image on the reference core under gdb",
    .description =
        "Waits on 127.0.0.1 for one debugger speaking the GDB remote protocol (gdb-multiarch: "
        "set architecture mips:3000, then target remote :N), and runs IMAGE on the reference "
        "core as it asks: registers, memory, breakpoints, single steps (a branch with its delay "
        "slot) and continue, which stops at a breakpoint, at the finish write, at the exception "
        "loop, at a bus error or at the limit, saying why. Ends when the debugger goes.",
    .operands = kImage,
    .options = kDebugOptions,
    .exits = kDebugExits,
};

// The order of this list is the order callers see, and it differs from the order of the
// definitions above. The array is static, so the span stays valid after the return.
std::span<const Command* const> commands() {
  // A new command must be added here to be found by name. The count has to match: too small does
  // not compile, and too large leaves null entries that find_command() would dereference.
  static constexpr std::array<const Command*, 8> kAll = {&kBuild,  &kRun,      &kCompare, &kCheck,
                                                         &kFaults, &kCoverage, &kExplain, &kDebug};
  return kAll;
}

// The name must match exactly, letter case included; an unknown or empty name gives a null
// pointer, which the caller has to test.
const Command* find_command(std::string_view name) {
  for (const Command* c : commands())
    if (c->name == name) return c;
  return nullptr;
}

// The macro must expand to a string literal, because it is joined to the text before it at compile
// time. The view then refers to static storage.
std::string_view version_line() { return "bootprobe " BOOTPROBE_VERSION; }

// Gives "--seed N" for an option with a value and the bare name for a flag, whose placeholder is
// empty.
std::string shown(const Option& o) {
  std::string s(o.name);
  if (!o.placeholder.empty()) s.append(" ").append(o.placeholder);
  return s;
}

// The text is for display only. Args::bind stores the number or word of the default itself, so
// grouping and letter case do not affect the value used.
std::string shown(const Default& d) {
  switch (d.shown) {
    case Default::none: return {};
    case Default::decimal: return std::to_string(d.number);
    case Default::hex: {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      std::string s;
      // Digits are taken from the low end and put in front: 0x2A0 grows as "0", "A0", "2A0". The
      // test for an empty string lets the loop run once for zero, which gives "0x0".
      for (uint64_t n = d.number; n != 0 || s.empty(); n >>= 4) s.insert(0, 1, kDigits[n & 15]);
      return "0x" + s;
    }
    case Default::grouped: {
      std::string s = std::to_string(d.number);
      // Works from the right, so an inserted comma does not shift the places still to come. For
      // 1000000 the commas go in at 4 and then at 1, giving 1,000,000; three digits or fewer stay
      // as they are.
      for (size_t at = s.size(); at > 3; at -= 3) s.insert(at - 3, 1, ',');
      return s;
    }
    case Default::text: return std::string(d.word);
  }
  // Reached only by a value outside the enumeration, as each named one returns above.
  return {};
}

// Replaces the first mark only, so a meaning may show its default once. A mark without a fallback
// would turn into nothing, a case that definition_problem() reports.
std::string meaning(const Option& o) {
  std::string s(o.meaning);
  if (const size_t at = s.find(kDefaultMark); at != std::string::npos)
    s.replace(at, kDefaultMark.size(), shown(o.fallback));
  return s;
}

// Tests each option in table order and returns at the first contradiction. Later tests lean on
// earlier ones: once the flag test has passed, a flag's field and an option without a value go
// together, and the kind and range tests can treat the rest as numbers or words. A command without
// options has nothing to contradict.
std::optional<std::string> definition_problem(const Command& c) {
  // The first option sets the struct that the others must share. If the first is the one bound
  // wrongly, the second is therefore the one named.
  const void* owner = c.options.empty() ? nullptr : c.options.front().field.owner;
  for (const Option& o : c.options) {
    const std::string at = "bootprobe " + std::string(c.name) + " " + std::string(o.name) + ": ";
    const Field& f = o.field;
    const bool list = f.kind == Field::numbers || f.kind == Field::texts;
    const bool number = f.kind == Field::number || f.kind == Field::numbers;
    const bool marked = o.meaning.find(kDefaultMark) != std::string_view::npos;
    const bool given = o.fallback.shown != Default::none;
    // Compares with earlier entries only, so an option is not matched with itself and the later of
    // two equal names is reported. lookup() would never reach that later one.
    for (const Option& other : c.options)
      if (&other < &o && other.name == o.name) return at + "defined twice";
    // Comes before the owner test, since an unbound field has a null owner and would otherwise be
    // blamed on another command.
    if (!f.store || f.kind == Field::unbound) return at + "bound to no field";
    if (f.owner != owner) return at + "bound to another command's fields";
    if ((f.kind == Field::flag) != (o.value == Value::none))
      return at + (f.kind == Field::flag ? "a flag's field for an option with a value"
                                         : "an option without a value needs a bool field");
    // Flags are left out because they are settled above. File, folder, fault and text values all
    // count as words and need a string field.
    if (f.kind != Field::flag && number != (o.value == Value::number))
      return at + (number ? "a number's field for a word" : "a word's field for a number");
    // A list field on a single option would hide that it can be given once; a plain field on a
    // repeatable one would keep just the last value.
    if (list != o.repeatable)
      return at + (list ? "a list's field for an option given once"
                        : "a repeatable option needs a list field");
    // The store function casts the parsed 64-bit number to the member's type, so a wider range
    // would lose bits: 65536 would become 0 in a 16-bit field. An option that leaves its maximum
    // at UINT64_MAX needs an unsigned 64-bit member.
    if (number && (o.min > o.max || o.max > f.max)) return at + "a range its field cannot hold";
    if (marked != given)
      return at + (given ? "a default its meaning does not show" : "a meaning showing no default");
    // Args::bind stores defaults through the same function as given values. An optional would then
    // look given in every run, a list would keep the default in front of the user's values, and a
    // flag would be set to true.
    if (given && (f.optional || list || f.kind == Field::flag))
      return at + "a default for a field that cannot keep one";
    const bool text_default = o.fallback.shown == Default::text;
    // The first comparison catches both mismatches: a text default on a number makes both sides
    // true, a numeric default on a word makes both false. The range is tested here because
    // parse_number never sees a default.
    if (given && (text_default == number ||
                  (number && (o.fallback.number < o.min || o.fallback.number > o.max))))
      return at + "a default outside what the option takes";
  }
  return std::nullopt;
}

// Builds the usage line from the definition in table order, operands first. For explain it gives
// "bootprobe explain IMAGE WORD... [--last]", with the dots directly behind the repeatable
// operand.
std::string synopsis(const Command& c) {
  std::string s = "bootprobe ";
  s += c.name;
  for (const Operand& a : c.operands)
    s.append(" ").append(a.name).append(a.repeatable ? "..." : "");
  for (const Option& o : c.options) {
    s += " [" + shown(o) + "]";
    // The dots stand outside the brackets, as in "[--fault NAME]...", because the whole option is
    // repeated and not just its value.
    if (o.repeatable) s += "...";
  }
  return s;
}

}  // namespace bp::cli
