# Shared start of every end-to-end script (sourced; $1 is the vantor
# executable). Sets VANTOR (absolute path), ROOT (the source tree), a private
# scratch folder $tmp removed at exit (scripts add their own clean-up steps to
# E2E_CLEANUP), a private config folder and runtime folder ($tmp/run), the
# offscreen platform, and fail / need_tools.
set -u
VANTOR="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
tmp="$(mktemp -d)"
E2E_CLEANUP=()
e2e_cleanup() {
    local step
    for step in "${E2E_CLEANUP[@]}"; do eval "$step"; done
    rm -rf "$tmp"
}
trap e2e_cleanup EXIT
mkdir -m 700 "$tmp/run"
export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen
fail() { echo "FAIL: $*"; exit 1; }
# Ends the script as skipped when one of the tools is missing.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
    done
}
