// A web page's own limits: the descriptors it keeps, its time limit, the end of its parent, and
// the clean-up of its request's files when it ends itself.
#include "page_process.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "web_exchange.h"

namespace norv::page_process {
namespace {

// The signal by which a page ends itself: the time limit's alarm and the parent's end both
// raise it, and nothing else of the system uses it.
constexpr int end_signal = SIGALRM;

// The files of the request and their folder, removed by the signal handler, which reads only
// these fixed areas. A slot is empty while its first byte is zero.
enum { request_slot, session_slot, redirect_slot, folder_slot, slot_count };
char request_files[slot_count][PATH_MAX];
bool under_front_script = false;

void remember(int slot, std::string_view path) {
  if (path.empty() || path.size() >= PATH_MAX) return;
  std::memcpy(request_files[slot], path.data(), path.size());
  request_files[slot][path.size()] = '\0';
}

// Removes the request's files and folder, then ends the page by the signal that came.
void end_page(int signal_number) {
  for (int slot = 0; slot < folder_slot; slot++)
    if (request_files[slot][0] != '\0') unlink(request_files[slot]);
  if (request_files[folder_slot][0] != '\0') rmdir(request_files[folder_slot]);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// A positive whole number of the environment, 0 when the setting is absent or not one.
long setting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return (*end == '\0' && value > 0) ? value : 0;
}

void close_inherited_descriptors() {
  if (close_range(3, ~0U, 0) == 0) return;
  // Without close_range: the open descriptors are listed first, as closing them while the
  // listing is read would disturb it.
  std::vector<int> open;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(folder)) {
      int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != dirfd(folder)) open.push_back(fd);
    }
    closedir(folder);
  }
  for (int fd : open) close(fd);
}

void remember_request_files(const char* get_and_post_path, const char* redirect_path) {
  std::string_view request = get_and_post_path != nullptr ? get_and_post_path : "";
  remember(request_slot, request);
  if (!request.empty()) remember(session_slot, web_exchange::session_file_path(request));
  if (redirect_path != nullptr) remember(redirect_slot, redirect_path);
  size_t slash = request.rfind('/');
  if (slash != std::string_view::npos && slash > 0) remember(folder_slot, request.substr(0, slash));
}

void catch_end_signals() {
  struct sigaction action {};
  action.sa_handler = end_page;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, end_signal);
  sigaddset(&action.sa_mask, SIGPIPE);
  sigaction(end_signal, &action, nullptr);
  // A page whose front script is gone finds its output's reader gone too, often before the
  // parent's end is told; a server that ignores the signal keeps it ignored for its pages.
  struct sigaction pipe_action {};
  sigaction(SIGPIPE, nullptr, &pipe_action);
  if (pipe_action.sa_handler != SIG_IGN) sigaction(SIGPIPE, &action, nullptr);
}

// The page ends itself when its parent ends; a front script already gone before the page could
// ask for that is found by its process id. The front script may start the page through a program
// of its own (a script that runs the interpreter or the page without exec): the page's parent is
// then that program, whose end the page follows, and the front script is still there.
void follow_parent(pid_t parent) {
  // Signals meant for the server's own process group (a terminal's interrupt, a group kill)
  // would end the page before it could clean up: its parent's end tells it instead.
  setsid();
  prctl(PR_SET_PDEATHSIG, end_signal);
  if (getppid() != parent && kill(parent, 0) != 0 && errno == ESRCH) raise(end_signal);
}

}  // namespace

void start(const char* get_and_post_path, const char* redirect_path) {
  close_inherited_descriptors();
  const long parent = setting("NORV_PAGE_PARENT");
  under_front_script = parent > 1;
  if (under_front_script) {
    remember_request_files(get_and_post_path, redirect_path);
    catch_end_signals();
  }
  if (const long limit = setting("NORV_TIME_LIMIT"); limit > 0)
    alarm(static_cast<unsigned>(std::min(limit, static_cast<long>(UINT_MAX))));
  if (under_front_script) follow_parent(static_cast<pid_t>(parent));
}

void request_read(const char* get_and_post_path) {
  if (under_front_script && get_and_post_path != nullptr) unlink(get_and_post_path);
}

}  // namespace norv::page_process
