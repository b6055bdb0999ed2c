"""The project screen in the real window: a language added, images chosen through the dialog,
captions typed, and the project file on disk following every step. Keeps pictures of the screen."""

import json
import shutil
import tempfile
from pathlib import Path

import qf_e2e
from fixtures import png_bytes, screen_png


def screenshot_png(width, height, top, bottom):
    """A PNG that looks a little like an app screen: a dark bar over a vertical gradient."""
    return screen_png(width, height, top, bottom, (30, 41, 59), height // 8)


class ProjectScreenTest(qf_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.dir = Path(tempfile.mkdtemp(prefix="qf-e2e-screen-"))
        self.addCleanup(lambda: shutil.rmtree(self.dir, ignore_errors=True))
        self.project = self.dir / "Lumenote"
        (self.project / "assets").mkdir(parents=True)
        self.shots = self.dir / "shots"
        self.shots.mkdir()
        self.home_shot = self.shots / "home.png"
        self.home_shot.write_bytes(screenshot_png(90, 195, (96, 165, 250), (236, 72, 153)))
        self.logo = self.project / "assets" / "logo.png"
        self.logo.write_bytes(png_bytes(64, 64, (99, 102, 241, 255)))
        record = {
            "app_name": "Lumenote",
            "project_slug": "lumenote",
            "ios_bundle_id": "com.kestrova.lumenote",
            "android_bundle_id": "com.kestrova.lumenote",
            "primary_color": "#3B82F6",
            "secondary_color": "#FFFFFF",
            "locales": ["en-US"],
            "locale_sources": {"en-US": [str(self.home_shot)]},
            "locale_texts": {"en-US": [["Welcome", "Your notes, everywhere"]]},
            "logo_path": str(self.logo),
        }
        self.project_file = self.project / "quiltframe.json"
        self.project_file.write_text(json.dumps(record, indent=2))

    def read_project(self):
        return json.loads(self.project_file.read_text())

    def test_languages_images_and_captions_reach_the_project_file(self):
        first = self.shots / "first run.png"
        second = self.shots / "sync.png"
        first.write_bytes(screenshot_png(90, 195, (52, 211, 153), (59, 130, 246)))
        second.write_bytes(screenshot_png(90, 195, (251, 191, 36), (239, 68, 68)))
        app = self.start_app(settings=qf_e2e.settings(recent_projects=[self.project]),
                             dialog_answers=[(first, second)])
        app.click(".picker-recent-item")
        app.wait_text("h1", "Lumenote")
        self.assertEqual([e.text for e in app.find_all(".lang-tab-name")], ["English"])
        app.wait_text(".logo-path", str(self.logo))
        app.wait(lambda: app.run_js(
            "return document.querySelector('.logo-thumb').naturalWidth") == 64,
            message="the logo preview to load")
        app.screenshot("project-screen-top")

        # A language from the menu: stored, selected, and its tab has a remove button.
        app.run_js("document.querySelector('.card-screenshots').scrollIntoView()")
        app.click(".lang-tab-add")
        app.wait_css(".lang-picker-dropdown")
        app.screenshot("project-screen-language-menu")
        app.wait_text(".lang-picker-name", "French").click()
        app.wait_gone(".lang-picker-dropdown")
        app.wait_text(".lang-tab-active .lang-tab-name", "French")
        app.wait(lambda: self.read_project()["locales"] == ["en-US", "fr-FR"],
                 message="the new language in the file")
        self.assertEqual(len(app.find_all(".lang-tab-remove")), 1)

        # Two images through the dialog, for the language of the click.
        app.wait_text("button", "Choose Images…").click()
        app.wait(lambda: len(app.find_all(".source-item")) == 2, message="two image rows")
        app.wait_text(".source-count", "2 image(s)")
        self.assertEqual([e.get_property("textContent") for e in app.find_all(".source-path")],
                         [str(first), str(second)])
        self.assertEqual(app.dialog_requests(), [("files", "", ["Images:png,jpg,jpeg"])])
        app.wait(lambda: all(app.run_js(
            "return [...document.querySelectorAll('.source-thumb')].map(i => i.naturalWidth)")
            == [90, 90] for _ in [0]), message="the thumbnails to load")

        # Captions, typed key by key; each keystroke is saved.
        captions = [("Bienvenue", "Vos notes, partout"), ("Synchronisé", "Sur tous vos appareils")]
        for row, (title, description) in zip(app.find_all(".source-item"), captions):
            inputs = row.find_elements("css selector", ".manual-inputs input")
            inputs[0].send_keys(title)
            inputs[1].send_keys(description)
        app.wait(lambda: self.read_project()["locale_texts"].get("fr-FR") ==
                 [list(c) for c in captions], message="the captions in the file")
        record = self.read_project()
        self.assertEqual(record["locale_sources"]["fr-FR"], [str(first), str(second)])
        self.assertEqual(record["locale_sources"]["en-US"], [str(self.home_shot)])
        self.assertEqual(record["locale_texts"]["en-US"], [["Welcome", "Your notes, everywhere"]])
        self.assertEqual(record["locale"], "en-US")
        self.assertEqual([i.get_property("value") for i in app.find_all(".manual-inputs input")],
                         [c for pair in captions for c in pair])

        app.run_js("document.querySelector('.card-screenshots').scrollIntoView()")
        app.screenshot("project-screen-images")
        app.run_js("document.querySelector('.export-settings-card').scrollIntoView()")
        app.screenshot("project-screen-export")
        app.run_js("window.scrollTo(0, document.body.scrollHeight)")
        app.screenshot("project-screen-bottom")

        # The settings dialog over the dimmed page; the page under it does not scroll.
        app.run_js("window.scrollTo(0, 0)")
        app.click('button[title="Settings"]')
        app.wait_css(".settings-popup")
        app.wait(lambda: app.run_js("return document.body.style.overflow") == "hidden",
                 message="the page to stop scrolling")
        app.screenshot("project-screen-settings")
        app.click(".settings-header .btn-icon")
        app.wait_gone(".settings-popup")
        app.wait(lambda: app.run_js("return document.body.style.overflow") == "",
                 message="the page to scroll again")

        # Removing the language keeps its images in the file for later.
        app.find_all(".lang-tab-remove")[0].click()
        app.wait(lambda: self.read_project()["locales"] == ["en-US"], message="French removed")
        app.wait_text(".lang-tab-active .lang-tab-name", "English")
        self.assertEqual(self.read_project()["locale_sources"]["fr-FR"], [str(first), str(second)])

    def test_long_names_and_a_far_language_menu_stay_inside_the_window(self):
        long_project = self.dir / ("Q" * 150)
        long_project.mkdir()
        record = {"locales": ["en-US", "ar-SA", "fr-FR", "hi", "id", "ms", "sq", "tr"]}
        (long_project / "quiltframe.json").write_text(json.dumps(record))
        app = self.start_app(settings=qf_e2e.settings(recent_projects=[long_project]))

        def overflow():
            """How far the page reaches past the window's right edge."""
            return app.run_js("const d = document.documentElement; return d.scrollWidth - d.clientWidth")

        app.wait_css(".picker-recent-name")
        self.assertEqual(overflow(), 0, "a long folder name widens the picker")
        app.click(".picker-recent-item")
        app.wait_css(".header-left h1")
        self.assertEqual(overflow(), 0, "a long folder name widens the project screen")
        # The output tab bar scrolls sideways only; it must not show a scrollbar of its own.
        self.assertEqual(app.run_js(
            "const t = document.querySelector('.output-tabs'); return t.scrollHeight - t.clientHeight"),
            0)
        # Eight tabs put the "+" far right; its menu still opens inside the window.
        app.run_js("document.querySelector('.card-screenshots').scrollIntoView()")
        app.click(".lang-tab-add")
        app.wait_css(".lang-picker-dropdown")
        self.assertEqual(overflow(), 0, "the language menu leaves the window")
        app.screenshot("project-screen-far-language-menu")

if __name__ == "__main__":
    qf_e2e.main()
