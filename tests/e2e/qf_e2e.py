"""Driving the real QuiltFrame window end to end.

The program runs under WebKitWebDriver (package webkit2gtk-driver) with QUILTFRAME_AUTOMATION=1 and
is driven with python3-selenium. Every App gets a fresh temporary HOME and XDG_CONFIG_HOME, an
optional settings.json, and a dialog answers file (see platform/dialogs/answer_file_dialogs.h), so
nothing touches the user's own configuration.

A test file looks like this:

    import qf_e2e

    class PickerTest(qf_e2e.TestCase):
        def test_shows_picker(self):
            app = self.start_app(settings=qf_e2e.settings(recent_projects=["/tmp/x"]))
            app.wait_css(".picker-screen")

    if __name__ == "__main__":
        qf_e2e.main()

CTest runs each tests/e2e/test_*.py as one test (see CMakeLists.txt), with QF_BINARY naming the
program and QF_ARTIFACTS the folder for screenshots. Without any display the file exits with 77,
which CTest reports as skipped.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

DRIVER = "/usr/bin/WebKitWebDriver"
SKIP_CODE = 77
DEFAULT_TIMEOUT = 20.0

_started = []  # processes this module started for the whole run (Xvfb, the session bus)


def binary():
    path = os.environ.get("QF_BINARY")
    if not path:
        raise RuntimeError("QF_BINARY must name the quiltframe program")
    return path


def artifacts_dir():
    path = Path(os.environ.get("QF_ARTIFACTS") or Path(tempfile.gettempdir()) / "qf-artifacts")
    path.mkdir(parents=True, exist_ok=True)
    return path


def local_image_url(path):
    """The page's address of a file on disk: "/localimg/" and the whole path as one encoded segment."""
    text = os.fsencode(path).decode("utf-8", errors="replace")
    return "/localimg/" + urllib.parse.quote(text, safe="")


def settings(**fields):
    """A settings.json record: the defaults with the given fields replaced."""
    record = {
        "fal_key": "",
        "phone_style": "modern smartphone",
        "inference_steps": 28,
        "recent_projects": [],
        "apple_identity": "",
        "provisioning_profile": "",
        "ios_short_version": "1.0",
    }
    for key, value in fields.items():
        if key not in record:
            raise KeyError(key)
        record[key] = [str(p) for p in value] if key == "recent_projects" else value
    return record


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _start_xvfb():
    if not shutil.which("Xvfb"):
        return None
    for n in range(50, 60):
        if Path(f"/tmp/.X11-unix/X{n}").exists() or Path(f"/tmp/.X{n}-lock").exists():
            continue
        proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if Path(f"/tmp/.X11-unix/X{n}").exists():
                _started.append(proc)
                return f":{n}"
            if proc.poll() is not None:
                break
            time.sleep(0.1)
        proc.kill()
    return None


def ensure_display():
    """The display to use: the one we are given, else our own Xvfb; None when there is none."""
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
    display = _start_xvfb()
    if display:
        os.environ["DISPLAY"] = display
    return display


def ensure_session_bus():
    """WebKit wants a session bus; start a private one when the caller gave none."""
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS") or not shutil.which("dbus-daemon"):
        return
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = proc.stdout.readline().strip()
    if address:
        _started.append(proc)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
    else:
        proc.kill()


def _stop_started():
    while _started:
        proc = _started.pop()
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()


class App:
    """One run of the program, driven through a WebDriver session.

    `driver` is the selenium WebDriver; `home` the temporary home folder (also XDG_CONFIG_HOME's
    parent); `config_dir` the program's settings folder.
    """

    def __init__(self, settings=None, dialog_answers=(), env=None, name="app"):
        from selenium import webdriver  # imported here so that a missing module reports clearly
        from selenium.webdriver.common.options import ArgOptions

        self.name = name
        self.home = Path(tempfile.mkdtemp(prefix="qf-e2e-"))
        self.config_dir = self.home / ".config" / "quiltframe"
        self.config_dir.mkdir(parents=True)
        if settings is not None:
            self.write_settings(settings)
        self.answers_file = self.home / "dialog-answers.txt"
        self.answers_file.write_bytes(b"")
        self.dialog_log = self.home / "dialog-log.txt"
        for answer in dialog_answers:
            self.add_dialog_answer(*([answer] if isinstance(answer, (str, Path)) else answer))

        # The driver starts the program and hands it its own environment.
        child_env = dict(os.environ)
        child_env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_DATA_HOME": str(self.home / ".local" / "share"),
            "QUILTFRAME_AUTOMATION": "1",
            "QUILTFRAME_DIALOG_ANSWERS": str(self.answers_file),
            "QUILTFRAME_DIALOG_LOG": str(self.dialog_log),
            "GTK_A11Y": "none",
            "NO_AT_BRIDGE": "1",
        })
        child_env.pop("FAL_KEY", None)
        child_env.update(env or {})
        self.port = free_port()
        self._driver_log = open(self.home / "webdriver.log", "wb")
        self._driver_proc = subprocess.Popen([DRIVER, f"--port={self.port}"], env=child_env,
                                             stdout=self._driver_log, stderr=subprocess.STDOUT)
        try:
            self._wait_driver()
            options = ArgOptions()
            # No browserName: the program reports its own name, which a "MiniBrowser" would not match.
            options.set_capability("webkitgtk:browserOptions", {"binary": binary(), "args": []})
            self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.port}",
                                           options=options)
        except BaseException:
            self._stop_driver()
            raise

    def _wait_driver(self):
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while time.monotonic() < deadline:
            if self._driver_proc.poll() is not None:
                raise RuntimeError(f"WebKitWebDriver ended with {self._driver_proc.returncode}")
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/status", timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("WebKitWebDriver did not start")

    # --- files the program reads -------------------------------------------------------------

    @property
    def settings_file(self):
        return self.config_dir / "settings.json"

    def write_settings(self, record):
        self.settings_file.write_text(json.dumps(record, indent=2, ensure_ascii=False))

    def read_settings(self):
        return json.loads(self.settings_file.read_text())

    def add_dialog_answer(self, *paths):
        """Appends the answer of the next dialog: one path, several (a multi-file dialog) or
        none (cancelled)."""
        line = "\t".join(str(p) for p in paths)
        with open(self.answers_file, "ab") as f:
            f.write(os.fsencode(line) + b"\n")

    def dialog_requests(self):
        """The dialogs opened so far: [(kind, title, [filter, ...]), ...]."""
        if not self.dialog_log.exists():
            return []
        rows = []
        for line in self.dialog_log.read_text().splitlines():
            kind, title, *filters = line.split("\t")
            rows.append((kind, title, filters))
        return rows

    # --- the page ----------------------------------------------------------------------------

    def run_js(self, code, *args):
        return self.driver.execute_script(code, *args)

    def run_async_js(self, code, *args):
        """Runs code whose last argument, `done`, must be called with the result."""
        return self.driver.execute_async_script(code, *args)

    def wait(self, predicate, timeout=DEFAULT_TIMEOUT, message="condition"):
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = predicate()
                if value:
                    return value
            except Exception as e:  # the page may be between renders
                last_error = e
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {message}" +
                             (f" (last error: {last_error})" if last_error else ""))

    def find_all(self, css):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, css)

    def wait_css(self, css, timeout=DEFAULT_TIMEOUT):
        """The first element matching the selector, once there is one."""
        return self.wait(lambda: (self.find_all(css) or [None])[0], timeout, f"element {css!r}")

    def wait_gone(self, css, timeout=DEFAULT_TIMEOUT):
        self.wait(lambda: not self.find_all(css), timeout, f"{css!r} to go")

    def wait_text(self, css, text, timeout=DEFAULT_TIMEOUT):
        """The first element matching the selector whose text is `text`."""
        def match():
            return next((e for e in self.find_all(css) if e.text == text), None)
        return self.wait(match, timeout, f"{css!r} with text {text!r}")

    def click(self, css):
        self.wait_css(css).click()

    def fetch(self, path):
        """Fetches an address of the page's own scheme: status, headers (lower-case names),
        body size and the body as text."""
        return self.run_async_js("""
            const done = arguments[arguments.length - 1];
            fetch(arguments[0]).then(async r => {
              const bytes = new Uint8Array(await r.arrayBuffer());
              done({status: r.status, headers: Object.fromEntries([...r.headers]),
                    size: bytes.length, text: new TextDecoder().decode(bytes)});
            }, e => done({error: String(e)}));""", path)

    def load_image(self, src):
        """Loads an img with that address in the page: its naturalWidth/Height, or an error."""
        return self.run_async_js("""
            const done = arguments[arguments.length - 1];
            const img = new Image();
            img.onload = () => done({width: img.naturalWidth, height: img.naturalHeight});
            img.onerror = () => done({error: "load failed"});
            img.src = arguments[0];""", src)

    def settle(self):
        """Waits until what the page changed has been painted (the screenshot lags otherwise)."""
        try:
            self.run_async_js("""
                const done = arguments[arguments.length - 1];
                requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));""")
        except Exception:
            time.sleep(0.5)

    def screenshot(self, name):
        """Saves the window's picture as <artifacts>/<name>.png and returns the path."""
        path = artifacts_dir() / f"{name}.png"
        self.settle()
        self.driver.save_screenshot(str(path))
        return path

    # --- the end -----------------------------------------------------------------------------

    def close(self):
        try:
            if getattr(self, "driver", None):
                self.driver.quit()
        except Exception:
            pass
        self._stop_driver()
        shutil.rmtree(self.home, ignore_errors=True)

    def _stop_driver(self):
        if self._driver_proc.poll() is None:
            self._driver_proc.terminate()
            try:
                self._driver_proc.wait(10)
            except subprocess.TimeoutExpired:
                self._driver_proc.kill()
                self._driver_proc.wait()
        self._driver_log.close()

    def driver_log(self):
        try:
            return (self.home / "webdriver.log").read_text(errors="replace")
        except OSError:
            return ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class TestCase(unittest.TestCase):
    """Starts apps for a test and always closes them; keeps a screenshot of a failed test."""

    def setUp(self):
        self._apps = []

    def start_app(self, **kwargs):
        app = App(name=self.id().rsplit(".", 2)[-1], **kwargs)
        self._apps.append(app)
        self.addCleanup(self._finish, app)
        return app

    def _finish(self, app):
        outcome = getattr(self, "_outcome", None)
        failed = outcome is not None and not getattr(outcome, "success", True)
        if failed:
            try:
                print(f"screenshot: {app.screenshot(app.name + '-failed')}", file=sys.stderr)
            except Exception:
                pass
            print(app.driver_log()[-4000:], file=sys.stderr)
        app.close()


def main():
    """Runs the file's tests; exit 77 (skipped) when no display can be had."""
    display = ensure_display()
    if not display:
        print("skipped: no display (set DISPLAY, or install Xvfb)", file=sys.stderr)
        sys.exit(SKIP_CODE)
    ensure_session_bus()
    try:
        program = unittest.main(exit=False, verbosity=2)
    finally:
        _stop_started()
    result = program.result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    skipped = len(result.skipped)
    print(f"e2e: {result.testsRun - failed - skipped} passed, {failed} failed, {skipped} skipped")
    sys.exit(0 if result.wasSuccessful() else 1)
