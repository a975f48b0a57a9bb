#!/usr/bin/env bash
# Shows the build of Qt for Windows in a few lines: reads tools/build-windows-qt.sh's build log
# (its standard error) on standard input and writes all of it to the log file named by the first
# argument, Qt's own compiler warnings included, so that they stay off the terminal. On the
# terminal: a header naming the log as the build starts, the build's steps, how far the
# compiling is (in place on a terminal, every 10 % otherwise), the lines that report an error,
# and the build's last line. With Qt already in the cache the script reads nothing: it prints
# nothing and writes no log.
set -uo pipefail
log=$1
started=false
step=
shown=-1
in_place=false
[ -t 1 ] && in_place=true
open_line=false # a progress line waits on the terminal for its end

say() {
    if $open_line; then
        echo
        open_line=false
    fi
    echo "$1"
}

while IFS= read -r line; do
    if ! $started; then
        started=true
        : >"$log"
        say "=== windows: building Qt for Windows (once, cached): about 10 minutes on 4 cores; its own output, warnings included, goes to $log"
    fi
    printf '%s\n' "$line" >>"$log"
    case $line in
    "'/usr/bin/cmake' "* | "-- The CXX compiler identification"*) next=configuring ;;
    "["[0-9]*/[0-9]*"] "*) next=compiling ;;
    "-- Install configuration"*) next=installing ;;
    *) next=$step ;;
    esac
    [ -z "$step" ] && next=${next:-fetching}
    if [ "$next" != "$step" ]; then
        step=$next
        case $step in
        fetching) say "Qt for Windows: fetching Debian's qt6-base source" ;;
        configuring) say "Qt for Windows: configuring" ;;
        installing) say "Qt for Windows: installing (${SECONDS} s so far)" ;;
        esac
    fi
    case $line in
    "["[0-9]*/[0-9]*"] "*)
        counts=${line#[}
        counts=${counts%%]*}
        done_steps=${counts%/*}
        all_steps=${counts#*/}
        percent=$((done_steps * 100 / all_steps))
        if $in_place; then
            if [ "$percent" != "$shown" ]; then
                printf '\rQt for Windows: compiling %3d %% (%s/%s), %d s' "$percent" "$done_steps" "$all_steps" "$SECONDS"
                open_line=true
                shown=$percent
            fi
        elif [ $((percent / 10)) -gt "$shown" ]; then
            shown=$((percent / 10))
            say "Qt for Windows: compiling $((shown * 10)) % ($done_steps/$all_steps), $SECONDS s"
        fi
        ;;
    "FAILED: "* | "ninja: build stopped"* | "CMake Error"* | "E: "* | *": error: "* | *": fatal error: "* | "build-windows-qt: "*)
        say "$line"
        ;;
    esac
done
$open_line && echo
exit 0
