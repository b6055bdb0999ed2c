"""A new project made through the picker's form: scaffolded under the chosen folder, recorded and
opened."""

import json
import shutil
import tempfile
from pathlib import Path

import qf_e2e


def wait_content(app, css, text):
    """The first element matching the selector whose DOM text is `text` (whatever the stylesheet
    clips or folds)."""
    def match():
        return next((e for e in app.find_all(css) if e.get_property("textContent") == text), None)
    return app.wait(match, message=f"{css!r} holding {text!r}")


class CreateProjectTest(qf_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.parent = Path(tempfile.mkdtemp(prefix="qf-e2e-parent-"))
        self.addCleanup(lambda: shutil.rmtree(self.parent, ignore_errors=True))

    def test_the_form_creates_the_project_and_opens_it(self):
        app = self.start_app(dialog_answers=[self.parent])
        app.click(".picker-new-btn")
        app.wait_css(".new-project-panel")
        wait_content(app, ".picker-new-btn", "✕  Cancel")

        name = app.wait_css('.new-project-panel input[placeholder="My App"]')
        name.send_keys("My App")
        inputs = app.find_all(".new-project-panel input.text-input")
        app.wait(lambda: inputs[1].get_attribute("placeholder") == "myapp",
                 message="the derived slug as the slug's placeholder")
        self.assertEqual(inputs[2].get_attribute("placeholder"), "com.kestrova.myapp")
        wait_content(app, ".folder-pick-hint", "No folder selected")

        # Without a folder the form says so and stays.
        app.click(".new-project-panel > .btn.btn-primary")
        wait_content(app, ".new-project-error", "Please choose a parent folder.")
        app.screenshot("create-project-error")

        app.click(".folder-pick-row .btn")
        wait_content(app, ".folder-pick-path", str(self.parent))
        app.find_all(".platform-selector .platform-btn")[2].click()  # Android
        wait_content(app, ".platform-btn-active", "Android")
        app.screenshot("create-project-form")

        app.click(".new-project-panel > .btn.btn-primary")
        project = self.parent / "myapp"
        wait_content(app, "h1", "myapp")
        app.wait_gone(".picker-screen")
        app.screenshot("create-project-opened")

        self.assertTrue((project / "Cargo.toml").is_file())
        self.assertIn('identifier = "com.kestrova.myapp"', (project / "Dioxus.toml").read_text())
        self.assertFalse((project / "Entitlements.plist").exists())
        record = json.loads((project / "quiltframe.json").read_text())
        self.assertEqual(record["app_name"], "My App")
        self.assertEqual(record["project_slug"], "myapp")
        self.assertEqual(record["ios_bundle_id"], "com.kestrova.myapp")
        self.assertEqual(record["android_bundle_id"], "com.kestrova.myapp")
        self.assertEqual(record["platform_type"], "android")
        self.assertTrue(record["export_ios"] and record["export_android"])
        app.wait(lambda: app.read_settings()["recent_projects"] == [str(project)],
                 message="the new project in the recent list")
        self.assertEqual([r[:2] for r in app.dialog_requests()],
                         [("folder", "Choose parent folder for new project")])

    def test_a_folder_that_holds_anything_is_left_alone(self):
        project = self.parent / "myapp"
        mine = {
            "quiltframe.json": '{\n  "app_name": "Mine",\n  "project_slug": "myapp"\n}\n',
            "Cargo.toml": '[package]\nname = "mine"\n',
            "src/main.rs": "// my code\n",
        }
        for name, text in mine.items():
            (project / name).parent.mkdir(parents=True, exist_ok=True)
            (project / name).write_text(text)

        app = self.start_app(dialog_answers=[self.parent])
        app.click(".picker-new-btn")
        app.wait_css('.new-project-panel input[placeholder="My App"]').send_keys("My App")
        app.click(".folder-pick-row .btn")
        wait_content(app, ".folder-pick-path", str(self.parent))
        app.click(".new-project-panel > .btn.btn-primary")
        wait_content(app, ".new-project-error",
                     f"{project} already exists and is not empty — choose another slug or "
                     "folder, or open it with Open Existing…")
        app.screenshot("create-project-folder-taken")

        self.assertEqual(sorted(str(p.relative_to(project)) for p in project.rglob("*")),
                         ["Cargo.toml", "quiltframe.json", "src", "src/main.rs"])
        for name, text in mine.items():
            self.assertEqual((project / name).read_text(), text, name)
        self.assertTrue(app.find_all(".picker-screen"), "the picker stays")

        # An empty folder of that name is fine.
        (self.parent / "fresh").mkdir()
        app.find_all(".new-project-panel input.text-input")[1].send_keys("fresh")
        app.click(".new-project-panel > .btn.btn-primary")
        wait_content(app, "h1", "fresh")
        self.assertTrue((self.parent / "fresh" / "Cargo.toml").is_file())
        self.assertTrue((self.parent / "fresh" / "quiltframe.json").is_file())


if __name__ == "__main__":
    qf_e2e.main()
