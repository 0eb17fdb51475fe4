# Shared by the scripts that install packages; sourced, not run.

# Runs a command as root: directly when already root (as in CI), else
# through sudo.
sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
