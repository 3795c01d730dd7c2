#!/bin/sh
# Usage: qmllint-each.sh QMLLINT [OPTION...] -- FILE...
# Checks each QML file in a run of its own (Qt 6.4's qmllint loses a module's imports when one
# run checks several files) and fails when qmllint fails or warns about any of them.
lint=$1
shift
options=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options="$options $1"
  shift
done
shift
status=0
for file in "$@"; do
  # shellcheck disable=SC2086 # the options are words without blanks
  output=$("$lint" $options "$file" 2>&1) || status=1
  if printf '%s\n' "$output" | grep -q '^Warning'; then
    status=1
  fi
  [ -n "$output" ] && printf '%s\n' "$output"
done
exit $status
