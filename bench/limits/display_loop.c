/* The limit that the door's display of a file is set beside: the per-byte
   work any program does that shows a file as the door must, in plain C and
   against a machine that does nothing. For every byte of the file it
   looks for a key (a key ring and a count of looks between polls of the
   keyboard), asks the serial driver through its vector whether the caller
   sent a byte, sends the byte through the driver (fossil: two calls with a
   register block, function 03h and 01h; uart: an LSR and an MSR read and a
   THR write, each through the port table), stages it for the line, and
   draws it on a local 80x25 screen through a small ANSI state machine.
   The staged bytes go to standard output in blocks.
   Usage: display_loop fossil|uart FILE; prints on standard error the CPU
   time it took, in nanoseconds a byte. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
} Registers;
typedef void (*Vector)(Registers*);
typedef uint8_t (*InHandler)(uint16_t port);
typedef void (*OutHandler)(uint16_t port, uint8_t value);

static uint8_t stage[4096];
static size_t staged;
static int carrier = 1;

static void Stage(uint8_t b) {
  stage[staged++] = b;
  if (staged == sizeof stage) {
    if (write(1, stage, staged) != (ssize_t)staged) carrier = 0;
    staged = 0;
  }
}

/* The do-nothing FOSSIL driver: no byte waits, carrier is up, every byte
   is taken. */
static void Int14(Registers* r) {
  if ((r->ax >> 8) == 0x01) Stage((uint8_t)r->ax);
  r->ax = (uint16_t)(0x6000 | 0x08 | (carrier ? 0x80 : 0));
}
static Vector volatile vectors[256] = {[0x14] = Int14};

/* The do-nothing 8250: the holding register always empty, CTS and carrier
   up, the data register sends. */
static uint8_t InLsr(uint16_t port) {
  (void)port;
  return 0x60;
}
static uint8_t InMsr(uint16_t port) {
  (void)port;
  return (uint8_t)(0x10 | (carrier ? 0x80 : 0));
}
static void OutThr(uint16_t port, uint8_t value) {
  (void)port;
  Stage(value);
}
static InHandler volatile in_table[0x400] = {[0x3FD] = InLsr, [0x3FE] = InMsr};
static OutHandler volatile out_table[0x400] = {[0x3F8] = OutThr};

/* The key ring and the look at the keyboard once in so many looks. */
static unsigned key_head, key_tail;
static int looks_until_poll = 64;
static volatile unsigned rx_head, rx_tail;
static volatile size_t caller_bytes, key_looks;
static int KeyWaiting(void) {
  if (key_head == key_tail && --looks_until_poll < 0) looks_until_poll = 64;
  return key_head != key_tail;
}

/* The local screen: cells of character and attribute, a cursor, and the
   ANSI escapes that set colours. */
static uint8_t video[25][80][2];
static int row, column;
static uint8_t attribute = 0x07;
static int in_escape, parameter;
static void LocalChar(uint8_t c) {
  if (in_escape) {
    if (c >= '0' && c <= '9') {
      parameter = parameter * 10 + (c - '0');
    } else if (c == ';' || c == 'm') {
      if (parameter == 0)
        attribute = 0x07;
      else if (parameter >= 30 && parameter <= 37)
        attribute = (uint8_t)((attribute & 0xF8) | (parameter - 30));
      else if (parameter >= 40 && parameter <= 47)
        attribute = (uint8_t)((attribute & 0x8F) | ((parameter - 40) << 4));
      else if (parameter == 1)
        attribute |= 0x08;
      parameter = 0;
      if (c == 'm') in_escape = 0;
    } else if (c != '[') {
      in_escape = 0;
    }
    return;
  }
  if (c == 0x1B) {
    in_escape = 1;
    parameter = 0;
    return;
  }
  if (c == '\r') {
    column = 0;
    return;
  }
  if (c == '\n') {
    if (++row == 25) {
      memmove(video[0], video[1], sizeof video - sizeof video[0]);
      memset(video[24], 0, sizeof video[24]);
      row = 24;
    }
    return;
  }
  video[row][column][0] = c;
  video[row][column][1] = attribute;
  if (++column == 80) {
    column = 0;
    if (++row == 25) row = 24;
  }
}

static double CpuSeconds(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fossil = strcmp(argv[1], "fossil") == 0;
  const int fd = open(argv[2], O_RDONLY);
  if (fd < 0) return 1;
  static uint8_t file[65536];
  size_t bytes = 0;
  const double cpu0 = CpuSeconds();
  for (;;) {
    const ssize_t n = read(fd, file, sizeof file);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t c = file[i];
      /* Does the caller's side hold a byte (none comes here)? */
      if (fossil) {
        Registers r = {0};
        r.ax = 0x0300;
        vectors[0x14](&r);
        if (r.ax & 0x0100) ++caller_bytes;
      } else if (rx_head != rx_tail) {
        ++caller_bytes;
      }
      if (KeyWaiting()) ++key_looks;
      if (fossil) {
        Registers r = {0};
        r.ax = (uint16_t)(0x0100 | c);
        vectors[0x14](&r);
      } else {
        while ((in_table[0x3FD](0x3FD) & 0x20) == 0 || (in_table[0x3FE](0x3FE) & 0x10) == 0) {
          if (!carrier) break;
        }
        out_table[0x3F8](0x3F8, c);
      }
      LocalChar(c);
    }
    bytes += (size_t)n;
  }
  if (staged > 0 && write(1, stage, staged) != (ssize_t)staged) return 1;
  const double cpu = CpuSeconds() - cpu0;
  close(fd);
  fprintf(stderr, "%.1f\n", bytes > 0 ? cpu * 1e9 / (double)bytes : 0.0);
  return 0;
}
