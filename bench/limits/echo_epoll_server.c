/* The floor for the door's echo: a single-threaded server that waits in
   epoll on four descriptors, as the door waits on its caller, the sysop's
   terminal, its wake pipe and its console, and that writes every echo to
   a pseudo-terminal as well, as the door shows it on the sysop's screen.
   A child of its own reads that terminal's other end, as the sysop's
   terminal would. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(void) {
  int wake[2];
  if (pipe(wake) != 0) return 1;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (terminal < 0) return 1;
  const pid_t reader = fork();
  if (reader == 0) {
    /* Only the master: with the terminal's own end open here too, the
       master would never see the server's end close, and the reader would
       outlive it. */
    close(terminal);
    close(0);
    close(1);
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }
  close(master);
  /* Bound with only the family: the socket takes a name of its own. */
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  const struct sockaddr_un unnamed = {.sun_family = AF_UNIX};
  if (listener < 0 || bind(listener, (const struct sockaddr*)&unnamed, sizeof(sa_family_t)) != 0 ||
      listen(listener, 8) != 0)
    return 1;
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  const int watched[4] = {0, terminal, wake[0], listener};
  for (int i = 0; i < 4; ++i) {
    struct epoll_event e = {.events = EPOLLIN, .data.fd = watched[i]};
    if (epoll_ctl(poller, EPOLL_CTL_ADD, watched[i], &e) != 0) return 1;
  }
  char c;
  for (;;) {
    struct epoll_event ready[4];
    const int n = epoll_wait(poller, ready, 4, 10);
    if (n < 0) return 1;
    int input = 0;
    for (int i = 0; i < n; ++i) input |= ready[i].data.fd == 0;
    if (!input) continue;
    if (read(0, &c, 1) != 1) break;
    if (write(1, &c, 1) != 1) break;
    (void)!write(terminal, &c, 1);
  }
  close(terminal);
  return 0;
}
