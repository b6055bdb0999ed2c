"""Without any display the program ends at once with a clear message and a failure status."""

import os
import subprocess
import sys
import tempfile

env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
with tempfile.TemporaryDirectory() as home:
    env.update(HOME=home, XDG_CONFIG_HOME=home)
    run = subprocess.run([os.environ["QF_BINARY"]], env=env, capture_output=True, text=True,
                         timeout=60)
ok = run.returncode != 0 and "cannot open a display" in run.stderr
print(f"status {run.returncode}, standard error: {run.stderr.strip()!r}")
print(f"e2e: {int(ok)} passed, {int(not ok)} failed")
sys.exit(0 if ok else 1)
