#!/usr/bin/env bash
# Demo: the loan form page and its result page, served by PHP's built-in server through the
# front script web/run.php on 127.0.0.1:8080. The server keeps running after the demo; its
# process id is in <build>/demo_web_server.pid.
set -eu
build="$(realpath "${1:-build}")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
pid_file="$build/demo_web_server.pid"
url="http://127.0.0.1:8080/run.php?file_to_run=loan_form_demo.exe"
echo "== The loan pages in a browser"
if [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; then
  echo "The web server is already running (process $(cat "$pid_file"))."
else
  NORV_PROGRAMS_DIR="$build/web_programs" setsid nohup php -S 127.0.0.1:8080 -t "$root/web" \
      > "$build/demo_web_server.log" 2>&1 < /dev/null &
  echo $! > "$pid_file"
  sleep 1
  if ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then
    rm -f "$pid_file"
    echo "The web server did not start (is port 8080 taken?); see $build/demo_web_server.log."
    exit 0
  fi
fi
echo "Open $url"
echo "Stop the server with: kill \$(cat $pid_file)"
