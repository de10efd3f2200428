/* The limit for a door at its animated prompt: a program that writes a
   frame of the prompt's size to its standard output ten times a second,
   on an absolute clock, until the other end hangs up. */
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  char frame[81];
  memset(frame, '*', sizeof frame);
  frame[0] = '\r';
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    if (write(1, frame, sizeof frame) != (ssize_t)sizeof frame) return 0;
    next.tv_nsec += 100 * 1000 * 1000;
    if (next.tv_nsec >= 1000 * 1000 * 1000) {
      next.tv_nsec -= 1000 * 1000 * 1000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
  }
}
