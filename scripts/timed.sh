#!/usr/bin/env bash
# Runs a command and prints its wall time as "stage NAME: N s", for the per-stage cost of a test run.
set -uo pipefail
name=$1
shift
start=$(date +%s)
"$@"
status=$?
echo "stage $name: $(($(date +%s) - start)) s, exit $status, load $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
