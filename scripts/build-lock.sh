# Sourced by the scripts that build: one build of a build folder at a time. Two builds of one
# folder at once (scripts/run and scripts/demo-relay started together, say) overwrite each
# other's configuration and objects; the second waits for the first, and says so.
#
#   lock_build DIR    takes the lock of DIR (made when missing), waiting while another holds it
#   unlock_build      gives it back, before starting something that runs long (the program)
#
# The lock is a flock(1) on DIR/.build-lock; the kernel drops it when the holder ends, however
# it ends, so a killed build leaves nothing behind.

lock_build() {
    local dir=$1
    mkdir -p "$dir"
    exec {AMPARO_BUILD_LOCK_FD}>>"$dir/.build-lock"
    if ! flock -n "$AMPARO_BUILD_LOCK_FD"; then
        echo "$(basename "$0"): another build of $dir is running (its progress shows where it" \
            "was started); waiting for it to end..." >&2
        flock "$AMPARO_BUILD_LOCK_FD"
        echo "$(basename "$0"): the other build ended; building." >&2
    fi
}

unlock_build() {
    if [ -n "${AMPARO_BUILD_LOCK_FD:-}" ]; then
        flock -u "$AMPARO_BUILD_LOCK_FD"
        exec {AMPARO_BUILD_LOCK_FD}>&-
        unset AMPARO_BUILD_LOCK_FD
    fi
}
