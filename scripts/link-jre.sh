#!/usr/bin/env bash
# Gives an installation (made by `cmake --install build --prefix <folder>`)
# the Java runtime the launcher looks up at <folder>/jre: a symbolic link to
# a JDK 17 of this machine, by default Debian's.
#
#   scripts/link-jre.sh <installation> [<java home>]
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 <installation> [<java home>]" >&2
  exit 2
fi
installation=$1
java_home=${2:-/usr/lib/jvm/java-17-openjdk-amd64}
if [[ ! -x "$installation/QuontaStudio" ]]; then
  echo "$installation holds no QuontaStudio: not an installation" >&2
  exit 1
fi
if [[ ! -f "$java_home/lib/server/libjvm.so" ]]; then
  echo "$java_home/lib/server/libjvm.so does not exist: not a Java runtime" >&2
  exit 1
fi
if [[ -e "$installation/jre" && ! -L "$installation/jre" ]]; then
  echo "$installation/jre exists and is not a link: left as it is" >&2
  exit 1
fi
ln -sfn "$java_home" "$installation/jre"
echo "$installation/jre -> $java_home"
