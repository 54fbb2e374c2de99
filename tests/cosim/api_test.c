/* The co-simulation API from C: the reference core's own trace fed back agrees to the end, a
 * trace cut short diverges at the finish, a core with slt computed unsigned diverges at the
 * first wrong slt with the report of `compare --image`, and a missing image is a reason; a
 * program's HI, LO, narrower-store and coprocessor 0 events agree through their own calls and
 * diverge through any other; a NULL handle does nothing.
 *   api_test IMAGE GOLDEN_TRACE SLT_UNSIGNED_TRACE NARROW_IMAGE NARROW_TRACE */
#include <bootprobe/cosim.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

enum kind { REG, STORE, HI, LO, CP0 };
typedef struct {
  uint32_t pc, where, value; /* where: the register, or the store address */
  unsigned lanes;            /* stores: the byte enables */
  enum kind kind;
} event;

static event* read_trace(const char* path, size_t* n) {
  FILE* f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "cannot read %s\n", path);
    exit(2);
  }
  size_t cap = 1 << 16;
  event* e = malloc(cap * sizeof *e);
  char line[128];
  *n = 0;
  while (e && fgets(line, sizeof line, f)) {
    if (*n == cap) e = realloc(e, (cap *= 2) * sizeof *e);
    if (!e) break;
    event* x = &e[*n];
    x->where = 0, x->lanes = 0xF;
    const int fields = sscanf(line, "%x m %x %x %x", &x->pc, &x->where, &x->value, &x->lanes);
    if (fields >= 3)
      x->kind = STORE;
    else if (sscanf(line, "%x r%u %x", &x->pc, &x->where, &x->value) == 3)
      x->kind = REG;
    else if (sscanf(line, "%x hi %x", &x->pc, &x->value) == 2)
      x->kind = HI;
    else if (sscanf(line, "%x lo %x", &x->pc, &x->value) == 2)
      x->kind = LO;
    else if (sscanf(line, "%x c0r%u %x", &x->pc, &x->where, &x->value) == 3)
      x->kind = CP0;
    else
      continue;
    ++*n;
  }
  fclose(f);
  if (!e) exit(2);
  return e;
}

static int feed(bp_cosim* c, const event* x) {
  switch (x->kind) {
    case STORE: return bp_cosim_store(c, x->pc, x->where, x->value);
    case REG: return bp_cosim_write(c, x->pc, x->where, x->value);
    default: return -1;
  }
}

/* Every kind through its own call; a narrower store with bytes outside its lanes set, as a bus
 * carries them (caught if those bytes were compared). */
static int feed_any(bp_cosim* c, const event* x) {
  uint32_t outside = 0;
  switch (x->kind) {
    case HI: return bp_cosim_hilo(c, x->pc, BP_COSIM_HI, x->value);
    case LO: return bp_cosim_hilo(c, x->pc, BP_COSIM_LO, x->value);
    case CP0: return bp_cosim_cp0(c, x->pc, x->where, x->value);
    case STORE:
      for (unsigned k = 0; k < 4; ++k)
        if (!(x->lanes >> k & 1)) outside |= 0xA5u << 8 * k;
      return bp_cosim_store_bytes(c, x->pc, x->where, x->value | outside, x->lanes);
    default: return feed(c, x);
  }
}

/* The reference core reset and given the first n events; 1 when they agree. */
static int replay(bp_cosim* c, const event* e, size_t n) {
  bp_cosim_reset(c);
  for (size_t j = 0; j < n; ++j)
    if (feed_any(c, &e[j]) != BP_COSIM_AGREE) return 0;
  return 1;
}

/* The narrow program agrees to its end; each kind given to the wrong call diverges there. */
static void check_narrow(const char* image, const char* trace) {
  char why[256];
  bp_cosim* c = bp_cosim_open(image, 1, why, sizeof why);
  if (!c) {
    fprintf(stderr, "cannot open %s: %s\n", image, why);
    ++failures;
    return;
  }
  size_t n = 0, seen[5] = {0, 0, 0, 0, 0};
  event* e = read_trace(trace, &n);
  size_t agreed = 0;
  for (size_t i = 0; i < n; ++i) {
    agreed += feed_any(c, &e[i]) == BP_COSIM_AGREE;
    ++seen[e[i].kind];
  }
  CHECK(agreed == n);
  CHECK(seen[HI] > 0 && seen[LO] > 0 && seen[CP0] > 0);
  CHECK(bp_cosim_finish(c) == BP_COSIM_AGREE);
  if (failures) fprintf(stderr, "the narrow report:\n%s", bp_cosim_report(c));

  /* At each event of these kinds: HI as LO, LO as HI, coprocessor 0 as the general register of
   * that number, a narrower store as a word store, and each call's invalid argument; HI, LO and
   * coprocessor 0 register N as a general register above 31 (33, 34 and 64 + N, or any other). */
  for (size_t i = 0; i < n; ++i) {
    const event* x = &e[i];
    if (x->kind == HI || x->kind == LO) {
      CHECK(replay(c, e, i) && bp_cosim_hilo(c, x->pc, x->kind == HI ? BP_COSIM_LO : BP_COSIM_HI,
                                             x->value) == BP_COSIM_DIVERGED);
      CHECK(replay(c, e, i) && bp_cosim_hilo(c, x->pc, 2, x->value) == BP_COSIM_DIVERGED);
      CHECK(replay(c, e, i) &&
            bp_cosim_write(c, x->pc, x->kind == HI ? 33 : 34, x->value) == BP_COSIM_DIVERGED);
    } else if (x->kind == CP0) {
      CHECK(replay(c, e, i) && bp_cosim_write(c, x->pc, x->where, x->value) == BP_COSIM_DIVERGED);
      CHECK(replay(c, e, i) &&
            bp_cosim_cp0(c, x->pc, x->where + 32, x->value) == BP_COSIM_DIVERGED);
      CHECK(replay(c, e, i) &&
            bp_cosim_write(c, x->pc, 64 + x->where, x->value) == BP_COSIM_DIVERGED);
    } else if (x->kind == REG) {
      CHECK(replay(c, e, i) &&
            bp_cosim_write(c, x->pc, 0xFFFFFFFFu, x->value) == BP_COSIM_DIVERGED);
      char line[64];
      snprintf(line, sizeof line, "%08x r4294967295 %08x\n", x->pc, x->value);
      CHECK(strstr(bp_cosim_report(c), line) != NULL); /* the register as the call named it */
    } else if (x->kind == STORE && x->lanes != 0xF) {
      CHECK(replay(c, e, i) && bp_cosim_store(c, x->pc, x->where, x->value) == BP_COSIM_DIVERGED);
      CHECK(replay(c, e, i) && bp_cosim_store_bytes(c, x->pc, x->where, x->value,
                                                    x->lanes | 0x10) == BP_COSIM_DIVERGED);
    }
  }
  bp_cosim_close(c);
  free(e);
}

/* No handle: every call diverges or says nothing, and none touches memory. */
static void check_null(void) {
  CHECK(bp_cosim_write(NULL, 0xbfc00000u, 4, 1) == BP_COSIM_DIVERGED);
  CHECK(bp_cosim_write(NULL, 0xbfc00000u, 0, 1) == BP_COSIM_DIVERGED);
  CHECK(bp_cosim_store(NULL, 0xbfc00000u, 0x80000000u, 1) == BP_COSIM_DIVERGED);
  CHECK(bp_cosim_store_bytes(NULL, 0xbfc00000u, 0x80000000u, 1, 1) == BP_COSIM_DIVERGED);
  CHECK(bp_cosim_hilo(NULL, 0xbfc00000u, BP_COSIM_HI, 1) == BP_COSIM_DIVERGED);
  CHECK(bp_cosim_cp0(NULL, 0xbfc00000u, 12, 1) == BP_COSIM_DIVERGED);
  CHECK(bp_cosim_finish(NULL) == BP_COSIM_DIVERGED);
  CHECK(strcmp(bp_cosim_report(NULL), "") == 0);
  CHECK(bp_cosim_events(NULL) == 0);
  bp_cosim_reset(NULL);
  bp_cosim_close(NULL);
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr,
            "usage: api_test IMAGE GOLDEN_TRACE SLT_UNSIGNED_TRACE NARROW_IMAGE NARROW_TRACE\n");
    return 2;
  }
  check_null();
  char why[256];
  CHECK(bp_cosim_open("/nonexistent/image.elf", 1, why, sizeof why) == NULL);
  CHECK(strncmp(why, "cannot read /nonexistent/image.elf: ", 36) == 0);
  char tiny[8];
  CHECK(bp_cosim_open("/nonexistent/image.elf", 1, tiny, sizeof tiny) == NULL);
  CHECK(strcmp(tiny, "cannot ") == 0); /* cut to the buffer */

  bp_cosim* c = bp_cosim_open(argv[1], 1, why, sizeof why);
  if (!c) {
    fprintf(stderr, "cannot open %s: %s\n", argv[1], why);
    return 1;
  }
  size_t n = 0, m = 0;
  event* golden = read_trace(argv[2], &n);
  event* slt = read_trace(argv[3], &m);
  CHECK(n > 1000);

  /* The reference's own events, with writes to $zero among them, agree to the end. */
  size_t agreed = 0;
  for (size_t i = 0; i < n; ++i) {
    agreed += feed(c, &golden[i]) == BP_COSIM_AGREE;
    CHECK(bp_cosim_write(c, golden[i].pc, 0, 0xdeadbeef) == BP_COSIM_AGREE);
  }
  CHECK(agreed == n);
  CHECK(strcmp(bp_cosim_report(c), "") == 0); /* nothing to say before the finish */
  CHECK(bp_cosim_finish(c) == BP_COSIM_AGREE);
  char expect[128];
  snprintf(expect, sizeof expect, "traces agree: %zu events\n", n);
  CHECK(strcmp(bp_cosim_report(c), expect) == 0);
  CHECK(bp_cosim_events(c) == n);

  /* Cut short: the reference core still has an event at the finish. */
  bp_cosim_reset(c);
  for (size_t i = 0; i < 100; ++i) CHECK(feed(c, &golden[i]) == BP_COSIM_AGREE);
  CHECK(bp_cosim_finish(c) == BP_COSIM_DIVERGED);
  CHECK(strstr(bp_cosim_report(c),
               "traces differ at event 101 (end of trace)\n"
               "  core ends at line 100; reference continues with line 101: ") != NULL);

  /* slt unsigned: every call agrees up to the first wrong slt, which diverges, and so does every
   * call after it. */
  bp_cosim_reset(c);
  size_t first = 0;
  while (first < n && first < m && memcmp(&golden[first], &slt[first], sizeof(event)) == 0) ++first;
  CHECK(first > 0 && first < m);
  size_t i = 0;
  while (i < m && feed(c, &slt[i]) == BP_COSIM_AGREE) ++i;
  CHECK(i == first);
  CHECK(bp_cosim_events(c) == first);
  CHECK(i + 1 < m && feed(c, &slt[i + 1]) == BP_COSIM_DIVERGED);
  CHECK(bp_cosim_finish(c) == BP_COSIM_DIVERGED);
  const char* report = bp_cosim_report(c);
  snprintf(expect, sizeof expect, "traces differ at event %zu (value)\n", first + 1);
  CHECK(strncmp(report, expect, strlen(expect)) == 0);
  CHECK(strstr(report, " in n8_slt_test+0x") != NULL);
  CHECK(strstr(report, " at src/inst/n8_slt.S:") != NULL);
  CHECK(strstr(report, ": slt $v0,$t0,$t1\n") != NULL);
  if (failures) fprintf(stderr, "the report:\n%s", report);

  bp_cosim_close(c);
  free(golden);
  free(slt);
  check_narrow(argv[4], argv[5]);
  return failures ? 1 : 0;
}
