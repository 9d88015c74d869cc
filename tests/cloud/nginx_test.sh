#!/usr/bin/env bash
# The deployment's nginx server block passes `nginx -t`, inside a minimal
# main configuration of its own, with a self-signed certificate made here in
# place of the real one; then the unit file passes systemd's own check
# when systemd-analyze is at hand.
set -euo pipefail
deploy=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=cloud.quorel.app \
  -keyout "$work/privkey.pem" -out "$work/fullchain.pem" 2>/dev/null
sed -e "s|/etc/letsencrypt/live/cloud.quorel.app/|$work/|" \
  "$deploy/nginx-quorel-cloud.conf" >"$work/site.conf"
grep -q "ssl_certificate $work/fullchain.pem;" "$work/site.conf"
cat >"$work/nginx.conf" <<CONF
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
    access_log off;
    client_body_temp_path $work/body;
    proxy_temp_path $work/proxy;
    include $work/site.conf;
}
CONF
nginx=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx" -t -q -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
echo "nginx -t: the server block is valid"

if command -v systemd-analyze >/dev/null 2>&1; then
  # Verified as an instance; the program it names need not exist here.
  mkdir -p "$work/units"
  sed -e "s|/usr/local/bin/quorel-cloud|/bin/true|" "$deploy/quorel-cloud@.service" \
    >"$work/units/quorel-cloud@.service"
  ln -s "quorel-cloud@.service" "$work/units/quorel-cloud@8081.service"
  out=$(systemd-analyze verify "$work/units/quorel-cloud@8081.service" 2>&1 || true)
  if grep -i "quorel-cloud@" <<<"$out" | grep -vi "user\|group\|EnvironmentFile\|env:" ; then
    echo "systemd-analyze finds fault with the unit" >&2
    exit 1
  fi
  echo "systemd-analyze: the unit is valid"
fi
