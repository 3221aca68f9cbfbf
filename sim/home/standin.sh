#!/bin/sh
# Stand-in for a script or tool of the platform that the launcher starts: it
# notes in <home>/log/<name>.log that it ran, with its arguments, and ends.
name=$(basename "$0")
home=${NODEDECK_HOME:-$(cd "$(dirname "$0")/../.." && pwd)}
mkdir -p "$home/log"
printf '%s %s ran, arguments: [%s]\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$name" "$*" >>"$home/log/$name.log"
