"""The Publish and Build tabs in the real window: an upload without credentials and a build
without its configuration end in their messages, and a complete configuration runs the script,
whose log shows its last line as the lines come."""

import json
import os
import stat
import tempfile
import time
from pathlib import Path

import qf_e2e

STORE_VARIABLES = ("APP_STORE_CONNECT_API_KEY_KEY_ID", "APP_STORE_CONNECT_API_KEY_ISSUER_ID",
                   "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", "GOOGLE_PLAY_JSON_KEY",
                   "ANDROID_PACKAGE_NAME")


# Looks at the build log pane every 20 ms (a timer, since a page busy painting can go seconds
# without an animation frame): the longest time a line already on the page stayed below the
# pane's visible end, and whether the last look saw the pane's last line.
FOLLOW_WATCH_JS = """
const watch = window.__followWatch = {looks: 0, longestLagMs: 0, atEnd: false, worst: null};
const placedAt = [];  // placedAt[k]: when the page first held k + 1 lines
setInterval(() => {
  const pane = document.querySelector('.build-log-scroll');
  if (pane === null) return;
  const lines = pane.getElementsByTagName('p');
  const now = performance.now();
  while (placedAt.length < lines.length) placedAt.push(now);
  const bottom = pane.getBoundingClientRect().bottom;
  let seen = lines.length;  // lines down to the last one above the pane's visible end
  while (seen > 0) {
    const box = lines[seen - 1].getBoundingClientRect();
    if (box.height > 0 && box.bottom <= bottom + 1) break;
    --seen;
  }
  ++watch.looks;
  watch.atEnd = seen === lines.length;
  const lag = seen < lines.length ? now - placedAt[seen] : 0;
  if (lag > watch.longestLagMs) {
    watch.longestLagMs = lag;
    watch.worst = {seen, placed: lines.length, scrollTop: pane.scrollTop,
                   scrollHeight: pane.scrollHeight, clientHeight: pane.clientHeight};
  }
}, 20);
"""


class PublishBuildTest(qf_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.dir = Path(tempfile.mkdtemp(prefix="qf-e2e-panes-"))
        self.addCleanup(lambda: __import__("shutil").rmtree(self.dir, ignore_errors=True))
        self.project = self.dir / "Trailhead"
        self.project.mkdir()
        self.project_file = self.project / "quiltframe.json"
        self.project_file.write_text(json.dumps({"locales": ["en-US"]}))
        # A stand-in `dx` that says what it was asked and fails, so the build ends quickly.
        self.bin = self.dir / "bin"
        self.bin.mkdir()
        dx = self.bin / "dx"
        dx.write_text("#!/bin/sh\necho \"stand-in dx $1\"\nexit 3\n")
        dx.chmod(dx.stat().st_mode | stat.S_IXUSR)

    def start(self):
        env = {name: "" for name in STORE_VARIABLES}
        env["PATH"] = f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}"
        return self.start_app(settings=qf_e2e.settings(recent_projects=[self.project]), env=env)

    def test_upload_and_build_report_in_their_panes(self):
        app = self.start()
        app.wait_css(".picker-recent-item").click()
        app.wait_text("h1", "Trailhead")

        app.click(".output-tab-publish")
        app.wait_text(".publish-status", "Ready")
        app.click(".btn-publish")
        app.wait_text(".publish-status", "✕ Missing APP_STORE_CONNECT_API_KEY_KEY_ID in .env")
        self.assertIn("active", app.wait_css(".output-tab-publish").get_attribute("class"))
        app.screenshot("publish-pane")

        app.click(".output-tab-build")
        app.click(".btn-build-android")
        app.wait_text(".build-status", "✕ App Name, Project Slug, and at least one Bundle ID are "
                      "required. Fill them in the Build Config card.")

        # Fill the Build Config card through the page, then build the test APK.
        inputs = app.find_all(".build-config-field input.text-input")
        for field, text in zip(inputs, ["Trailhead", "trailhead", "", "com.example.trailhead"]):
            if text:
                field.send_keys(text)
        app.wait(lambda: json.loads(self.project_file.read_text()).get("android_bundle_id")
                 == "com.example.trailhead", message="the build configuration to be saved")
        app.click(".btn-build-android-secondary")
        app.wait_text(".build-status", "✕ build_apk.sh exited with code 3", timeout=60)
        lines = [e.text for e in app.find_all(".log-scroll p")]
        self.assertTrue(any("stand-in dx" in line for line in lines), lines)
        for name in ("build_ios_distribution.sh", "build_android_release.sh", "build_android.sh",
                     "build_apk.sh"):
            self.assertTrue((self.project / name).is_file(), name)
        app.screenshot("build-pane")

    def test_running_build_log_shows_its_last_line(self):
        # 150 lines 20 ms apart, then 3000 at once, while the build goes on for a while.
        dx = self.bin / "dx"
        dx.write_text("#!/bin/bash\n"
                      "for i in $(seq 150); do echo \"dx line $i\"; sleep 0.02; done\n"
                      "sleep 2\n"
                      "seq -f 'dx burst %g' 3000\n"
                      "sleep 4\nexit 3\n")
        self.project_file.write_text(json.dumps({
            "app_name": "Trailhead", "project_slug": "trailhead",
            "android_bundle_id": "com.example.trailhead", "locales": ["en-US"]}))
        app = self.start()
        app.wait_css(".picker-recent-item").click()
        app.wait_text("h1", "Trailhead")
        app.click(".output-tab-build")
        app.run_js(FOLLOW_WATCH_JS)
        app.click(".btn-build-android-secondary")

        def watch_after(last_line):
            app.wait(lambda: app.run_js(
                "const p = document.querySelectorAll('.build-log-scroll p');"
                "return p.length > 0 && p[p.length - 1].textContent === arguments[0]", last_line),
                timeout=30, message=f"{last_line!r} on the page")
            time.sleep(1)
            self.assertEqual(app.wait_css(".build-status").text.strip(), "Running build_apk.sh…")
            watch = app.run_js("return window.__followWatch")
            app.run_js("Object.assign(window.__followWatch, {looks: 0, longestLagMs: 0, worst: null})")
            return watch

        for last_line in ("dx line 150", "dx burst 3000"):
            with self.subTest(last_line):
                watch = watch_after(last_line)
                self.assertGreater(watch["looks"], 20, watch)
                self.assertLess(watch["longestLagMs"], 600, watch)
                self.assertTrue(watch["atEnd"], watch)
                app.run_js("document.querySelector('.build-log-scroll')"
                           ".scrollIntoView({block: 'end'})")
                app.screenshot(f"build-log-after-{last_line.replace(' ', '-')}")
        app.wait_text(".build-status", "✕ build_apk.sh exited with code 3", timeout=60)


if __name__ == "__main__":
    qf_e2e.main()
