// The checks of `bootprobe check` and their report.
#include "run/check.hpp"

#include <algorithm>

#include "isa/isa.hpp"
#include "object/build_options.hpp"
#include "object/result.hpp"
#include "run/diagnose.hpp"
#include "run/lockstep.hpp"
#include "run/output.hpp"
#include "run/run_image.hpp"

namespace bp::run {

namespace {

// Compares what a core did with the reference core, by its board log, its trace, or both, and
// writes the findings. check_board matches the log with a full reference run, then runs again to
// find the instruction behind the first difference. check_trace reads the trace twice: once for
// the kinds of event it has, once in lockstep up to the first divergence. write_check takes both
// results, either of which may be null, and joins them where they point at the same failing
// routine; agrees gives the closing line.
bool routine_word(const core::BoardAccess& a) {
  return a.write && a.reg == core::BoardReg::display;
}

std::string routine(const core::Image& image, uint32_t k) {
  const std::string name = routine_name(image, k);
  return "routine " + std::to_string(k) + (name.empty() ? "" : " " + name);
}

// Which routine an access belongs to, from the result words before it: the start-up clears the
// display, then routine k writes its word, then the board waits before the next routine.
std::string context(const core::Image& image, const std::vector<core::BoardAccess>& board,
                    size_t at) {
  // The top byte of a display word is the routine number. With display writes 0x00000000 and
  // 0x08000007, the first is the clear and the second sets 8: that write itself is "the result of
  // routine 8", a lamp write following it is "after routine 8", and anything up to and including
  // the clear is "before the first routine".
  std::optional<uint32_t> last;
  bool cleared = false;
  for (size_t j = 0; j <= at && j < board.size(); ++j) {
    if (!routine_word(board[j])) continue;
    // The exchange marks the first display write as seen whatever it holds, so a zero is skipped
    // there and nowhere else. A first write that is not zero already counts as a result.
    if (!std::exchange(cleared, true) && board[j].value == 0) continue;
    last = board[j].value >> 24;
    if (j == at) return "the result of " + routine(image, *last);
  }
  return last ? "after " + routine(image, *last) : "before the first routine";
}

// A difference of value only, read as the failing case the instruction belongs to.
std::optional<Failure> failure_of(const Lockstep& l, const SourceMap& map) {
  const Comparison& c = l.comparison();
  if (!c.diverged()) return std::nullopt;
  const Difference& d = c.differences.front();
  // Both sides must have an event, and the other one a known value; otherwise there is no pair of
  // result and expected value to report.
  if (!d.golden || !d.other || d.other->event.unknown) return std::nullopt;
  const TraceEvent &g = d.golden->event, &o = d.other->event;
  // If anything but the value differs, the cores were doing different things, and the reference's
  // instruction would not explain the other's value.
  if (g.pc != o.pc || g.kind != o.kind || g.reg != o.reg || g.address != o.address)
    return std::nullopt;
  Failure f;
  if (const object::Symbol* s = map.symbol_at(g.pc)) f.name = s->name;
  f.test = map.routine_number_at(g.pc);
  const Place p = map.place(g.pc);
  if (p.source)
    f.file = p.source->file, f.line = p.source->line;
  else
    f.file = p.text(g.pc);
  f.instruction = map.instruction(g.pc);
  // The operands come from the instruction the lockstep executed last, so this has to be called
  // while the lockstep still stands at the divergence.
  f.operands = operand_values(l.executed().slot, l.executed().s, l.executed().t);
  f.result = o.value, f.expected = g.value;
  return f;
}

// Which kinds of event the trace has at all, read from where it stands, which it is put back to;
// everything when the stream cannot be read twice.
Result<Carried> carried_kinds(std::istream& trace, const std::string& name) {
  // The position is taken before the first read, because the lockstep pass has to start from the
  // same line.
  const std::streampos start = trace.tellg();
  if (start == std::streampos(-1)) return Carried{};
  Carried c{false, false, false, false};
  TraceReader r(trace);
  for (;;) {
    auto line = r.next();
    if (!line) return Error{name + ": " + line.error()};
    if (!line.value()) break;
    const EventKind k = line.value()->event.kind;
    c.hi = c.hi || k == EventKind::hi;
    c.lo = c.lo || k == EventKind::lo;
    c.cp0 = c.cp0 || k == EventKind::cp0;
    c.byte_enables = c.byte_enables || k == EventKind::narrow_store;
  }
  // Reading to the end leaves the stream in a failed state, in which seekg would do nothing; the
  // state has to be cleared first.
  trace.clear();
  trace.seekg(start);
  if (!trace) return Error{name + ": cannot read it again"};
  return c;
}

// At a divergence: the instruction read a register that the load it ran right before loaded,
// which a core with a load delay slot gives it as it was before the load.
std::optional<std::string> load_use_of(const Executed& x) {
  if (!x.word || !x.before_word) return std::nullopt;
  const isa::Decoded load = isa::decode(*x.before_word), now = isa::decode(*x.word);
  // A load into register 0 is left out, since that register reads as zero with or without the
  // delay.
  if (!isa::is_load(load.op) || load.rt == 0 || !isa::reads_register(now, load.rt))
    return std::nullopt;
  return "the instruction at " + hex_address(x.pc) + " reads $" +
         std::string(isa::reg_name(load.rt)) + ", which the " +
         std::string(isa::info(load.op).mnemonic) + " right before it (at " +
         hex_address(x.before_pc) + ") loaded";
}

// A bus error at a board register's place: in the image's board page, the board answered at
// another page; in another page that could hold the board, the core wrote where the image does
// not put it.
void write_bus_error(std::ostream& out, const core::Image& image, const LoggedBusError& e,
                     const std::string& log_name) {
  // Splits the address into page and offset, so the register can be looked up by offset whatever
  // page the core used.
  const uint32_t page = e.address & ~(object::kBoardPageBytes - 1);
  const core::BoardRegInfo* r = core::board_register(e.address - page);
  // Silent when the offset is no register's, or when another page could not hold the board for
  // this image: the address is then no sign of a misplaced board.
  if (!r || (page != image.built.board && object::board_problem(page, image.boot_bytes))) return;
  const uint32_t want = image.built.board;
  const std::string note = want == object::kDefaultBoard
                               ? "the default page; the image has no build note"
                               : "from the image's build note";
  out << "board: " << log_name << ':' << e.line << ": " << e.text << '\n';
  if (page == want)
    out << "  " << hex_address(e.address) << " is the " << r->name
        << " register of the image's board page " << hex_address(want) << " (" << note
        << "): the board answered at another page; give it this one (sim.sh reads it from the "
           "note, or --board "
        << hex_address(want) << ")\n";
  else
    out << "  " << hex_address(e.address) << " is where the " << r->name
        << " register would be in page " << hex_address(page) << ", but the image's board page is "
        << hex_address(want) << " (" << note << ")\n";
}

}  // namespace

// The log is compared access by access with the reference run. `differs` stays empty when both
// have the same accesses; otherwise it is the index of the first mismatch, or the shorter length
// when one is a prefix of the other: 5 logged accesses that match the first 5 of 7 give 5.
BoardCheck check_board(const core::Image& image, std::vector<LoggedAccess> log,
                       core::Options options) {
  BoardCheck b;
  b.log = std::move(log);
  std::vector<core::BoardAccess> accesses;
  for (const LoggedAccess& a : b.log) accesses.push_back(a.access);
  core::Outcome logged;
  logged.end = core::End::idle;  // a log has no end of its own: its finish write tells
  b.logged = make_report(image, logged, accesses);

  options.on_board = nullptr;
  // Copied before the options are moved into the first run, since the second run below needs the
  // same ones.
  const core::Options again = options;
  b.reference = run_loaded(image, std::move(options));

  const auto& want = b.reference.board;
  size_t i = 0;
  // An unknown value ends the match even if its digits, read as 0, happen to equal the reference
  // value.
  while (i < b.log.size() && i < want.size() && !b.log[i].unknown && b.log[i].access == want[i])
    ++i;
  if (i == b.log.size() && i == want.size()) return b;
  b.differs = i;
  if (i < want.size()) {
    // Run again, up to the access: the core stops at the instruction that would make it.
    core::Options upto = again;
    // The first i accesses agreed, so a limit of i lets those through and stops at the differing
    // one. The pc is kept only if the run really ended at that limit.
    upto.board_limit = i;
    core::Core c(image, std::move(upto));
    if (const core::Outcome o = c.run(); o.end == core::End::limit) b.pc = o.pc;
  }
  return b;
}

Result<TraceCheck> check_trace(const core::Image& image, const SourceMap& map, std::istream& trace,
                               const std::string& name, core::Options options) {
  options.on_board = nullptr;
  const auto carried = carried_kinds(trace, name);
  if (!carried) return Error{carried.error()};
  Lockstep l(image, std::move(options));
  // Has to come before the first check, so that events of kinds the trace lacks are passed over
  // instead of counting as differences.
  l.carry(carried.value());
  TraceReader r(trace);
  for (;;) {
    auto line = r.next();
    if (!line) return Error{name + ": " + line.error()};
    if (!line.value()) {
      // The end of the trace is handed over too, so the lockstep can judge a trace that stops
      // early.
      l.finish(r.lines());
      break;
    }
    if (!l.check(line.value()->event, line.value()->number, r.text())) break;
  }
  TraceCheck t{l.comparison(), failure_of(l, map), {}, {}};
  const Carried& c = carried.value();
  const std::pair<bool, EventKind> kinds[] = {
      {c.hi, EventKind::hi}, {c.lo, EventKind::lo}, {c.cp0, EventKind::cp0}};
  const char* names[] = {"hi", "lo", "c0r"};
  // A kind is listed only if the trace has none of it and the reference core did produce some, so
  // the report does not mention gaps that cost nothing.
  for (size_t k = 0; k < 3; ++k)
    if (!kinds[k].first && l.passed_over(kinds[k].second))
      t.not_carried.emplace_back(names[k], l.passed_over(kinds[k].second));
  if (!c.byte_enables && l.without_enables())
    t.not_carried.emplace_back("byte enables", l.without_enables());
  if (l.diverged()) t.load_use = load_use_of(l.executed());
  return t;
}

// A check that was not made, given as null, counts as agreement. The verdict of the logged run
// plays no part: a log with failing routines still agrees if the reference run made the same
// accesses.
bool agrees(const BoardCheck* board, const TraceCheck* trace) {
  return (!board || !board->differs) && (!trace || !trace->comparison.diverged());
}

void write_check(std::ostream& out, const core::Image& image, const SourceMap& map,
                 const BoardCheck* board, const std::string& log_name, const TraceCheck* trace,
                 const std::string& trace_name) {
  if (board && !board->differs) {
    out << "board: " << board->log.size() << " accesses agree with the reference run\n";
  } else if (board && board->log.empty()) {
    out << "board: no board accesses found in " << log_name << " (lines such as `write lamp2      "
        << hex_address(image.built.board + 8) << " 0x00000002`)\n";
  } else if (board) {
    const size_t i = *board->differs;
    const auto& want = board->reference.board;
    const LoggedAccess* got = i < board->log.size() ? &board->log[i] : nullptr;
    // Indexes count from 0 and the text from 1: a mismatch at index 4 is access 5. A log that ends
    // at index 4 ends after access 4, so that message prints i as it is.
    if (got && i < want.size())
      out << "board: access " << i + 1 << " differs from the reference run\n";
    else if (!got)
      out << "board: " << log_name << " ends after access " << i << "; the reference run goes on\n";
    else
      out << "board: " << log_name << " goes on after the reference run's " << want.size()
          << " accesses\n";
    if (got) out << "  " << log_name << ':' << got->line << ": " << got->text << '\n';
    if (i < want.size()) out << "  reference: " << board_line(want[i]) << '\n';
    std::vector<core::BoardAccess> logged;
    for (const LoggedAccess& a : board->log) logged.push_back(a.access);
    // The context is read from the reference run where it has access i; when the log goes on past
    // it, only the log has that access.
    out << "  " << context(image, i < want.size() ? want : logged, i);
    if (board->pc) out << "; the reference core makes it at " << code_at(*board->pc, map);
    out << '\n';
  }
  if (board && board->bus_error) write_bus_error(out, image, *board->bus_error, log_name);
  if (trace) {
    for (const auto& [kind, events] : trace->not_carried)
      out << "trace: " << trace_name << " has no " << kind
          << (kind == "byte enables" ? "" : " lines") << ": the tap does not carry them; " << events
          << " events of the reference core "
          << (kind == "byte enables" ? "checked without them" : "left out")
          << ", the rest checked\n";
    write_comparison(out, trace->comparison, "reference", trace_name, &map);
    // Left out for an image already built for load delay slots, where the advice to rebuild would
    // not apply.
    if (trace->load_use && !image.built.load_delay)
      out << "  " << *trace->load_use
          << ": a core with a load delay slot reads the register as it was before the load; "
             "build the image with --load-delay for such a core\n";
  }

  // The failing routines as the log shows them, the one the trace places with its case.
  bool placed = false;
  if (board) {
    // A routine can report failure more than once in a log; each number is written the first time
    // it fails.
    std::vector<uint32_t> seen;
    for (const Routine& r : board->logged.routines) {
      if (r.pass || std::find(seen.begin(), seen.end(), r.test) != seen.end()) continue;
      seen.push_back(r.test);
      if (trace && trace->failure && trace->failure->test == r.test) {
        write_failure(out, *trace->failure);
        placed = true;
      } else {
        out << "failure: test " << r.test << (r.name.empty() ? "" : " ") << r.name << '\n';
      }
    }
  }
  // The trace may show a failure that the log does not list, or there may be no log; its case is
  // then written here.
  if (trace && trace->failure && !placed) write_failure(out, *trace->failure);
  if (board) {
    const Report &l = board->logged, &ref = board->reference;
    out << "verdict: " << core::name(l.verdict) << "  passed " << l.passed << '/'
        << l.routines.size() << "  (the reference run: " << core::name(ref.verdict) << "  passed "
        << ref.passed << '/' << ref.routines.size() << ")\n";
  }
  out << (agrees(board, trace) ? "the core agrees with the reference core\n"
                               : "the core differs from the reference core\n");
}

}  // namespace bp::run
