#!/bin/sh
# help2man reads a program's --help and --version through this: the program is
# $LF_HELP_PROGRAM. An option whose name and value fill the first column but
# one (29 characters) is followed by its description after a single space, on
# the same line, which help2man takes for part of the option's name; such a
# description is moved to a line of its own, as the longer options have it.
"$LF_HELP_PROGRAM" "$@" 2>&1 | awk '
  { line[NR] = $0 }
  END {
    for (i = 1; i <= NR; i++) {
      s = line[i]
      if (s ~ /^  -/ && substr(s, 30, 1) == " " && substr(s, 29, 1) != " " && substr(s, 31, 1) != " " &&
          length(s) > 30 && line[i + 1] !~ /^                              [^ ]/) {
        print substr(s, 1, 29)
        printf "%30s%s\n", "", substr(s, 31)
      } else print s
    }
  }'
