#!/usr/bin/env bash
# Demo: the loan form page and its result page, served by PHP's built-in server through the
# front script web/run.php on 127.0.0.1, port NORV_DEMO_PORT (8080 unless set). The server keeps
# running after the demo in a process group of its own (with PHP_CLI_SERVER_WORKERS, its workers
# too), whose id is in <build>/demo_web_server.pid, its port in <build>/demo_web_server.port. Its
# log holds the addresses visitors asked for, with what they typed: it is the user's own (0600).
set -eu
build="$(realpath "${1:-build}")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
pid_file="$build/demo_web_server.pid"
log_file="$build/demo_web_server.log"
port_file="$build/demo_web_server.port"
port="${NORV_DEMO_PORT:-8080}"
echo "== The loan pages in a browser"
if ! [[ "$port" =~ ^[1-9][0-9]{0,4}$ ]] || [ "$port" -gt 65535 ]; then
  echo "NORV_DEMO_PORT must be a port number from 1 to 65535, not '$port'."
  exit 1
fi
if [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; then
  running_port="$(cat "$port_file" 2>/dev/null || echo 8080)"
  echo "The web server is already running (process $(cat "$pid_file"), port $running_port)."
  if [ "$running_port" != "$port" ]; then
    echo "Stop it to start it on port $port."
  fi
  port="$running_port"
else
  rm -f "$log_file"
  (umask 077 && : > "$log_file")
  # setsid makes the server the leader of a new session and process group (the step runs
  # without job control, so it does not fork): its process id is the group's id.
  NORV_PROGRAMS_DIR="$build/web_programs" setsid nohup php -S "127.0.0.1:$port" -t "$root/web" \
      >> "$log_file" 2>&1 < /dev/null &
  echo $! > "$pid_file"
  echo "$port" > "$port_file"
  sleep 1
  if ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then
    rm -f "$pid_file" "$port_file"
    echo "The web server did not start (is port $port taken?); see $log_file."
    echo "Choose another port with NORV_DEMO_PORT, e.g. NORV_DEMO_PORT=8081 make demo."
    exit 1
  fi
fi
echo "Open http://127.0.0.1:$port/run.php?file_to_run=loan_form_demo.exe"
echo "Stop the server and its workers with: kill -- -\$(cat $pid_file)"
