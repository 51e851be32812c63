// A web page's own limits: the descriptors it keeps, its time limit, the end of its parent, and
// the clean-up of its request's files when it ends itself.
#include "page_process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "output_path.h"
#include "web_exchange.h"

namespace norv::page_process {
namespace {

// The signal by which a page ends itself: the time limit's alarm and the parent's end both
// raise it, and nothing else of the system uses it.
constexpr int end_signal = SIGALRM;

// The request's folder as the front script lays it out: <work>/norv-work-<user id>/norv-run-<24
// hex digits>/, holding the get-and-post file, the session file and the redirect file under the
// names below. Only a request laid out so has anything removed, and only these names in it: the
// signal handler reads these fixed areas only. work_folder is empty while no request is known.
constexpr char request_name[] = "request";
constexpr char session_name[] = "request.output";
constexpr char redirect_name[] = "redirect";
constexpr std::string_view work_folder_prefix = "norv-work-";
constexpr std::string_view request_folder_prefix = "norv-run-";
constexpr size_t request_folder_digits = 24;
char work_folder[PATH_MAX];
char request_folder[NAME_MAX + 1];
bool under_front_script = false;

bool is_request_folder_name(std::string_view name) {
  if (name.size() != request_folder_prefix.size() + request_folder_digits || !name.starts_with(request_folder_prefix))
    return false;
  return std::all_of(name.begin() + request_folder_prefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the request's get-and-post file and, with `whole`, its session and redirect files and
// its folder. Every step goes through a descriptor opened without following a link, and only in
// a work folder of this user's own that no one else may enter, so no entry it reaches can be
// another user's or lead elsewhere. Safe in a signal handler.
void remove_request_files(bool whole) {
  if (work_folder[0] == '\0') return;
  const int work = open(work_folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (work < 0) return;
  struct stat state {};
  const uid_t user = geteuid();
  if (fstat(work, &state) == 0 && state.st_uid == user && (state.st_mode & 077) == 0) {
    const int folder = openat(work, request_folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
      const bool own = fstat(folder, &state) == 0 && state.st_uid == user;
      if (own) {
        unlinkat(folder, request_name, 0);
        if (whole) {
          unlinkat(folder, session_name, 0);
          unlinkat(folder, redirect_name, 0);
        }
      }
      close(folder);
      if (own && whole) unlinkat(work, request_folder, AT_REMOVEDIR);
    }
  }
  close(work);
}

// Removes the request's files and folder, then ends the page by the signal that came.
void end_page(int signal_number) {
  remove_request_files(true);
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
  files::descriptors_closed_from(3);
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

// Takes the request's folder for the clean-up when the page's files are the front script's:
// the get-and-post, session and redirect files under their names in a request folder of this
// user's work folder, as the front script names them.
void remember_request_files(const char* get_and_post_path, const char* redirect_path) {
  const std::string_view request = get_and_post_path != nullptr ? get_and_post_path : "";
  const size_t slash = request.rfind('/');
  if (slash == std::string_view::npos || request.substr(slash + 1) != request_name) return;
  const std::string_view folder = request.substr(0, slash);
  const size_t folder_slash = folder.rfind('/');
  if (folder_slash == std::string_view::npos || !is_request_folder_name(folder.substr(folder_slash + 1))) return;
  const std::string_view work = folder.substr(0, folder_slash);
  const std::string own_name = std::string(work_folder_prefix) + std::to_string(geteuid());
  if (work.size() >= PATH_MAX || !work.ends_with("/" + own_name)) return;
  if (web_exchange::session_file_path(request) != std::string(folder) + "/" + session_name) return;
  if (redirect_path == nullptr || std::string(folder) + "/" + redirect_name != redirect_path) return;
  const std::string_view name = folder.substr(folder_slash + 1);
  std::memcpy(request_folder, name.data(), name.size());
  request_folder[name.size()] = '\0';
  std::memcpy(work_folder, work.data(), work.size());
  work_folder[work.size()] = '\0';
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
  if (!under_front_script || get_and_post_path == nullptr || work_folder[0] == '\0') return;
  if (std::string(work_folder) + "/" + request_folder + "/" + request_name == get_and_post_path)
    remove_request_files(false);
}

}  // namespace norv::page_process
