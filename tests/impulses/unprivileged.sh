#!/bin/sh
# Runs a command as the unprivileged user and group 65534 (nobody) when
# started as root, who would read any file whatever its permission bits;
# as any other user, as that user.
#   unprivileged.sh COMMAND [ARGUMENT...]
set -eu
if [ "$(id -u)" -eq 0 ]; then
  exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
fi
exec "$@"
