"""The Publish and Build tabs in the real window: an upload without credentials and a build
without its configuration end in their messages, and a complete configuration runs the script."""

import json
import os
import stat
import tempfile
from pathlib import Path

import qf_e2e

STORE_VARIABLES = ("APP_STORE_CONNECT_API_KEY_KEY_ID", "APP_STORE_CONNECT_API_KEY_ISSUER_ID",
                   "APP_STORE_CONNECT_API_KEY_KEY_FILEPATH", "GOOGLE_PLAY_JSON_KEY",
                   "ANDROID_PACKAGE_NAME")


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


if __name__ == "__main__":
    qf_e2e.main()
