#!/usr/bin/env python3
"""Runs a command on a private Xvfb display and returns the command's exit code.

    with_xvfb.py COMMAND [ARG...]

The display number comes from Xvfb itself (-displayfd), so parallel runs never
race for one; the server is stopped when the command ends, however it ends.
"""

import os
import signal
import subprocess
import sys
import time


def start_xvfb():
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    end = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < end:
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        sys.exit("with_xvfb: Xvfb did not report a display number (is the xvfb package installed?)")
    return server, ":" + number.strip().decode()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        command = subprocess.Popen(sys.argv[1:], env=env)
        # A test run stopped by CTest's timeout ends the command too.
        signal.signal(signal.SIGTERM, lambda *_: command.terminate())
        return command.wait()
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
