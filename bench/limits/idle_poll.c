/* The limit for a door that waits for a key: a program blocked in poll on
   its standard input for the given number of milliseconds, which then
   prints the CPU it took while blocked (microseconds) and how often it
   went to sleep. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

static long long Us(struct timeval t) { return (long long)t.tv_sec * 1000000 + t.tv_usec; }

int main(int argc, char** argv) {
  const int ms = argc > 1 ? atoi(argv[1]) : 10000;
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  struct pollfd in = {0, POLLIN, 0};
  poll(&in, 1, ms);
  getrusage(RUSAGE_SELF, &after);
  printf("%lld %ld\n",
         Us(after.ru_utime) - Us(before.ru_utime) + Us(after.ru_stime) - Us(before.ru_stime),
         after.ru_nvcsw - before.ru_nvcsw);
  return 0;
}
