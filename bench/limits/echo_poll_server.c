/* A second limit for the door's echo: the plain echo server, but waiting
   as any program must that serves a caller and a sysop at once. Before
   each read it waits in ppoll on its standard input and on what the door
   waits on beside it: a terminal (a pseudo-terminal's master), a wake
   pipe and a listening socket. None of those ever becomes ready here; the
   wait costs what watching them costs. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  int wake[2];
  if (pipe(wake) != 0) return 1;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return 1;
  /* Bound with only the family: the socket takes a name of its own. */
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  const struct sockaddr_un unnamed = {.sun_family = AF_UNIX};
  if (listener < 0 || bind(listener, (const struct sockaddr*)&unnamed, sizeof(sa_family_t)) != 0 ||
      listen(listener, 8) != 0)
    return 1;
  struct pollfd fds[4] = {
      {0, POLLIN, 0}, {terminal, POLLIN, 0}, {wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
  const struct timespec slice = {0, 10 * 1000 * 1000};
  char c;
  for (;;) {
    if (ppoll(fds, 4, &slice, NULL) < 0) return 1;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (read(0, &c, 1) != 1) return 0;
    if (write(1, &c, 1) != 1) return 1;
  }
}
