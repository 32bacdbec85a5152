#!/usr/bin/env bash
# nginx from Debian in front of two pylo-serve instances, with the README's
# configuration (contrib/nginx/pylo-serve.conf): a review through the proxy,
# one instance stopped while reviews flow (none may fail), the proxy's body limit,
# and which requests an instance that fails without answering has sent to the other.
# Every port is a free one: the instances listen on port 0 and say which they took,
# and the proxy's port is chosen again when another program takes it first.
# Usage: nginx_proxy_test.sh PYLO_SERVE DATA_DIR CONF
set -euo pipefail

serve=$1
data=$2
conf=$3

work=$(mktemp -d /tmp/pylo-nginx-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    if [ -f "$work/nginx.pid" ]; then
        kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    echo "--- nginx error log" >&2
    cat "$work/error.log" >&2 || true
    exit 1
}

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=pylo.hospital.example \
    -keyout "$work/pylo.key" -out "$work/pylo.crt" 2>/dev/null

# The port an instance listens on, from the line it writes once it listens.
portOf() {
    local log=$1 pid=$2 port
    for attempt in $(seq 600); do
        port=$(sed -n 's/.* on 127\.0\.0\.1:\([0-9]*\) with .*/\1/p' "$log" | head -n 1)
        if [ -n "$port" ]; then
            echo "$port"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || fail "pylo-serve ended before it listened: $(cat "$log")"
        sleep 0.1
    done
    fail "pylo-serve did not listen within a minute: $(cat "$log")"
}

"$serve" --data "$data" --listen "127.0.0.1:0" --threads 1 2>"$work/a.log" &
pids+=($!)
pidA=$!
"$serve" --data "$data" --listen "127.0.0.1:0" --threads 1 2>"$work/b.log" &
pids+=($!)
pidB=$!
portA=$(portOf "$work/a.log" "$pidA")
portB=$(portOf "$work/b.log" "$pidB")

# A port that was free a moment ago.
freePort() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nginx with the tested file, the test's loopback ports and certificate.
startProxy() {
    proxyPort=$(freePort)
    sed -e "s|listen 443 ssl;|listen 127.0.0.1:$proxyPort ssl;|" \
        -e "s|127.0.0.1:8765|127.0.0.1:$portA|" -e "s|127.0.0.1:8766|127.0.0.1:$portB|" \
        -e "s|/etc/ssl/pylo.crt|$work/pylo.crt|" -e "s|/etc/ssl/pylo.key|$work/pylo.key|" \
        "$conf" > "$work/pylo-serve.conf"
    grep -q "listen 127.0.0.1:$proxyPort ssl" "$work/pylo-serve.conf" || fail "the configuration has no 'listen 443 ssl'"
    grep -q "server 127.0.0.1:$portA " "$work/pylo-serve.conf" && grep -q "server 127.0.0.1:$portB " "$work/pylo-serve.conf" \
        || fail "the configuration has not the upstreams 127.0.0.1:8765 and 8766"
    cat > "$work/nginx.conf" <<EOF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $work/body;
    proxy_temp_path $work/proxy;
    fastcgi_temp_path $work/fastcgi;
    uwsgi_temp_path $work/uwsgi;
    scgi_temp_path $work/scgi;
    include $work/pylo-serve.conf;
}
EOF
    nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" 2>>"$work/error.log"
}
started=
for attempt in 1 2 3 4 5; do
    if startProxy; then
        started=yes
        break
    fi
    grep -q "Address already in use" "$work/error.log" || fail "nginx did not start"
done
[ -n "$started" ] || fail "nginx found no free port in five tries"

url="https://127.0.0.1:$proxyPort"
for attempt in $(seq 100); do
    if curl -sfk "$url/v1/health" >/dev/null && curl -sf "127.0.0.1:$portA/v1/health" >/dev/null \
        && curl -sf "127.0.0.1:$portB/v1/health" >/dev/null; then
        break
    fi
    [ "$attempt" -eq 100 ] && fail "the service did not become ready behind the proxy"
    sleep 0.2
done

review='{"prescription": [{"drugcode1": 101, "drugname": "华法林"}, {"drugcode1": 102, "drugname": "阿司匹林"}]}'
answer=$(curl -sk -X POST "$url/v1/reviews/group" -H 'Content-Type: application/json' -d "$review")
echo "$answer" | grep -q '"sDrugName": "1. 华法林 和 阿司匹林"' || fail "no review through the proxy: $answer"

# Reviews flow on four clients while instance A is stopped; every one must be answered 200.
: > "$work/statuses"
client() {
    for i in $(seq 60); do
        curl -sk -o /dev/null -w '%{http_code}\n' -X POST "$url/v1/reviews/group" \
            -H 'Content-Type: application/json' -d "$review" >> "$work/statuses"
    done
}
clients=()
for c in 1 2 3 4; do
    client &
    clients+=($!)
done
# Instance A is stopped once reviews are flowing.
for attempt in $(seq 1200); do
    [ "$(wc -l < "$work/statuses")" -ge 8 ] && break
    sleep 0.05
done
[ "$(wc -l < "$work/statuses")" -ge 8 ] || fail "no reviews flowed through the proxy"
kill -TERM "$pidA"
for pid in "${clients[@]}"; do
    wait "$pid"
done
wait "$pidA" || fail "the stopped instance did not exit 0"
total=$(wc -l < "$work/statuses")
failed=$(grep -vc '^200$' "$work/statuses" || true)
echo "reviews while an instance stopped: $total, failed: $failed"
[ "$total" -eq 240 ] || fail "only $total of 240 reviews ran"
[ "$failed" -eq 0 ] || fail "$failed reviews failed: $(sort "$work/statuses" | uniq -c | tr '\n' ' ')"

# The proxy's own body limit stops a large body before it reaches the service.
status=$(head -c $((2 * 1024 * 1024)) /dev/zero | tr '\0' ' ' | curl -sk -o /dev/null -w '%{http_code}' \
    -X POST "$url/v1/reviews/group" -H 'Content-Type: application/json' --data-binary @-)
[ "$status" = 413 ] || fail "a 2 MiB body through the proxy answered $status, not 413"
grep -q '"status":413' "$work/b.log" && fail "the large body reached the service"

# In place of instance A, one that reads each request whole, notes it and closes the connection
# without answering. A POST it took is not sent again (502); a GET goes on to B (200).
python3 - "$portA" "$work/taken" <<'FAKE' &
import socket, sys
listener = socket.create_server(("127.0.0.1", int(sys.argv[1])))
listener.settimeout(120)  # never outlives the test by long
while True:
    connection, _ = listener.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = connection.recv(65536)
        if not chunk:
            break
        body += chunk
    with open(sys.argv[2], "a") as taken:
        taken.write(head.split(b"\r\n")[0].decode() + "\n")
    connection.close()
FAKE
pids+=($!)
for attempt in $(seq 50); do
    python3 -c "import socket, sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1)" "$portA" 2>/dev/null && break
    [ "$attempt" -eq 50 ] && fail "the failing instance did not start"
    sleep 0.1
done
: > "$work/taken"
# method path | the answer expected when the failing instance took the request
while IFS='|' read -r method path expected; do
    for attempt in $(seq 10); do
        # A reload forgets that A failed before, so the next request goes to A first.
        nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" -s reload
        sleep 0.5
        before=$(grep -c "^$method " "$work/taken" || true)
        if [ "$method" = POST ]; then
            status=$(curl -sk -o /dev/null -w '%{http_code}' -X POST "$url$path" -H 'Content-Type: application/json' -d "$review")
        else
            status=$(curl -sk -o /dev/null -w '%{http_code}' "$url$path")
        fi
        [ "$(grep -c "^$method " "$work/taken" || true)" -gt "$before" ] && break
        [ "$attempt" -eq 10 ] && fail "no $method reached the failing instance"
    done
    [ "$status" = "$expected" ] || fail "a $method the failing instance took answered $status, not $expected"
done <<'CASES'
POST|/v1/reviews/group|502
GET|/v1/health|200
CASES

echo "nginx proxy test passed"
