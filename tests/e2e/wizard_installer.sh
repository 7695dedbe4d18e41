#!/bin/sh
# A stand-in for the outer installer, driven by a test: it watches the
# wizard's markers in the folder and creates its own when told.
#   wizard_installer.sh <folder>
# Prints "ready" once the wizard is up and "begin shortcut" or
# "begin no-shortcut" once the user started the installation. Then each line
# read names a marker to create ("media", "links", "done", "failed"), answered
# with "made <name>"; the line "closed" waits for the wizard's last marker and
# answers "closed launch" or "closed no-launch".
dir=$1
wait_for() {
  while [ ! -e "$dir/$1" ]; do sleep 0.02; done
}

wait_for ready
echo ready
wait_for begin
if [ -e "$dir/shortcut" ]; then echo "begin shortcut"; else echo "begin no-shortcut"; fi
while read -r command; do
  case $command in
    media | links | done | failed)
      : >"$dir/$command"
      echo "made $command"
      ;;
    closed)
      wait_for closed
      if [ -e "$dir/launch" ]; then echo "closed launch"; else echo "closed no-launch"; fi
      ;;
  esac
done
