#!/bin/sh
# The strip that CPack runs on the installed programs (./package gives it as CMAKE_STRIP): what
# Debian's own packages get, the symbols that no one links against and the compiler's notes
# (.comment) dropped as well.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
